// An emulated terminal (libvterm): the bytes a program writes to its
// terminal go in, the cells, texts and cursor of the picture come out.
#pragma once

#include <string>
#include <string_view>
#include <utility>

struct VTerm;
struct VTermScreen;

namespace nebula::e2e {

// Number of characters in a UTF-8 text.
int utf8Length(std::string_view text);

// Terminal colour index (0..15) of a PC colour number.
int ansiIndexOf(int pcColour);

struct ScreenCell {
    std::string ch;  // UTF-8
    int fg = -1;     // terminal colour index, -1 for the default, -2 for an RGB
    int bg = -1;
    long fgRgb = -1;  // 0xRRGGBB when the colour was sent as RGB, otherwise -1
    long bgRgb = -1;
    bool blink = false;
    bool bold = false;
    bool reverse = false;  // fg and bg are given as they show, swapped
};

class TerminalScreen {
public:
    TerminalScreen(int columns, int rows);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void feed(std::string_view bytes);
    void resize(int columns, int rows);

    std::string rowText(int row) const;  // 1-based
    // The text of `length` cells from (column, row); with no length, as many
    // cells as `expected` has characters, so the two compare directly.
    std::string textAt(int column, int row, int length) const;
    std::string textAt(int column, int row, std::string_view expected) const;
    std::string screenText() const;
    bool screenHas(std::string_view text) const;
    ScreenCell cell(int column, int row) const;
    int cursorColumn() const;
    int cursorRow() const;
    bool cursorVisible() const { return cursorVisible_; }
    // What the terminal said back since the last call (the answers to a
    // program's questions, such as where the cursor is).
    std::string takeAnswers() { return std::exchange(answers_, {}); }

private:
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int columns_;
    int rows_;
    bool cursorVisible_ = true;
    std::string answers_;
};

}  // namespace nebula::e2e
