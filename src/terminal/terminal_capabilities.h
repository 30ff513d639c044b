// What a terminal can do, as its terminfo entry says: the capabilities the
// painter and the device use, read once by name from one table of (field,
// capability name, kind), and the strings turned into the bytes that go to
// the terminal. The only code of the game that sees terminfo.
#pragma once

#include <string>

struct term;  // terminfo's TERMINAL

namespace nebula {

struct TerminalCapabilities {
    std::string cursorAddress, columnAddress, clearScreen, resetModes, bold, blink, reverse;
    std::string lineDrawingOn, lineDrawingOff, enableLineDrawing, foreground, background;
    std::string enterFullScreen, exitFullScreen, cursorVisible, cursorHidden, lineDrawingMap, bellText;
    std::string eraseCharacters, clearToEndOfLine;
    bool pcColourOrder = false;  // setf/setb: colours numbered as on the PC
    bool moveInModes = false;
    bool autoMargin = false;
    bool newlineGlitch = false;
    bool eraseInBackground = false;  // bce: erasing fills with the current background
    int colours = 0;
    int height = 24;
    int width = 80;
};

// One terminal's terminfo entry. Several can live in one process, one per
// terminal; each leaves terminfo's current terminal as it found it.
class Terminfo {
public:
    // The entry of `type` (empty: $TERM) for the terminal on `output`;
    // throws std::runtime_error when there is none.
    Terminfo(const std::string& type, int output);
    ~Terminfo();
    Terminfo(const Terminfo&) = delete;
    Terminfo& operator=(const Terminfo&) = delete;

    const TerminalCapabilities& caps() const { return caps_; }
    // Appends a capability as it goes to the terminal: its padding ("$<5>",
    // delays for hardware terminals long gone) left out; with one or two
    // parameters filled in. An empty capability appends nothing.
    static void append(std::string& out, const std::string& cap);
    void appendParam(std::string& out, const std::string& cap, int a) const;
    void appendParam(std::string& out, const std::string& cap, int a, int b) const;

private:
    TerminalCapabilities caps_;
    term* entry_ = nullptr;
};

}  // namespace nebula
