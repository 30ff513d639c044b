// The console's device on a real terminal. The terminal's capabilities come
// from terminfo; frames are written by us in one write each, with only the
// cells that changed; input is read as raw bytes and turned into keys by
// KeyParser, so every escape sequence a terminal may send is understood.
#include "terminal/terminal_device.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/glyph_choice.h"
#include "terminal/key_parser.h"
#include "terminal/line_speed.h"

// terminfo only: the capabilities are read by name, not through term.h's
// macros, which take ordinary words (columns, lines, tone).
#include <curses.h>
#include <term.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace nebula {

namespace {

// A capability string, or empty when the terminal has none.
std::string capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

bool flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

int number(const char* name) { return tigetnum(const_cast<char*>(name)); }

// A capability as it goes to the terminal: its padding ("$<5>", delays for
// hardware terminals long gone) left out.
void appendWithoutPadding(std::string& out, const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
}

// PC colour number (low three bits) to the ANSI colour number of setaf.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum Mode : unsigned { kBold = 1, kBlinkMode = 2, kReverse = 4, kLineDrawing = 8 };

// How far the game may run ahead of a slow line.
constexpr std::chrono::milliseconds kLineLag{400};

// Ctrl-L: repaint the screen.
constexpr std::uint8_t kRedrawKey = 12;

}  // namespace

void resetTerminalScreen(int output) {
    int error = 0;
    TERMINAL* before = cur_term;
    if (setupterm(nullptr, output, &error) != OK) {
        set_curterm(before);
        return;
    }
    TERMINAL* mine = cur_term;
    std::string out;
    for (const char* name : {"sgr0", "cnorm", "rmcup"}) appendWithoutPadding(out, capability(name).c_str());
    set_curterm(before);
    del_curterm(mine);
    out += "\r\n";
    [[maybe_unused]] auto n = ::write(output, out.data(), out.size());
}

bool localeIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

struct TerminalDevice::Impl {
    Impl(const TerminalOptions& o, SignalWatcher& s, GameClock& c, Speaker* sp)
        : options(o), signals(s), clock(c), speaker(sp), parser(o.utf8) {}

    TerminalOptions options;
    SignalWatcher& signals;
    GameClock& clock;
    Speaker* speaker;
    KeyParser parser;
    std::deque<KeyPress> keys;
    int suspendHooks = 0;
    int emergencyRestore = -1;

    // What the terminal can do, read from terminfo at the start.
    struct Capabilities {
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
    } caps;
    TERMINAL* terminfo = nullptr;

    bool hasColour = false;
    bool bigPalette = false;  // 16 foreground colours of their own
    bool softBlink = false;   // the terminal cannot blink: we blink ourselves
    bool canErase = false;    // runs of blanks may go out as erases

    // Our RGB in place of the terminal's sixteen, or null; any RGB where
    // `trueColour`, else the nearest of the 256.
    const Palette* palette = nullptr;
    bool trueColour = false;
    std::array<GlyphChoice, 256> glyphs{};
    Blinker blinker;
    termios savedModes{};
    bool modesSaved = false;
    bool entered = false;

    // The last frame the console presented.
    Screen cells{};
    int cursorColumn = 1;
    int cursorRow = 1;
    bool havePicture = false;
    // A keyWithin() wait goes on into the next one: the blink and the
    // speaker's rest keep their times across them.
    bool waitingWithin = false;

    // What the terminal shows, to paint only changes: each cell as it
    // looks (see visible()).
    Screen shown{};
    bool shownValid = false;
    int shownOffset = -1;
    int cursorY = -1;  // where the terminal's cursor is (0-based), -1 unknown
    int cursorX = -1;
    bool cursorShown = true;  // the terminal's cursor is visible
    bool lineRead = false;    // a line is being read: the cursor shows
    std::string frame;
    struct Pen {
        bool known = false;
        unsigned modes = 0;
        int fg = -1;  // terminal colour number, -1 when not known
        int bg = -1;
    } pen;
    int termRows = 0;
    int termColumns = 0;
    unsigned resizesSeen = 0;
    unsigned resumesSeen = 0;

    // The line to the terminal: bytes per second when its speed is known
    // to be slow (a serial line or a throttled link), and the bytes our
    // model says are still on their way.
    double lineBytesPerSecond = 0;
    double backlogBytes = 0;
    SteadyClock::time_point backlogAt = SteadyClock::now();

    void readCapabilities();
    // Ends a keyWithin() wait that no key ended.
    void endWaitWithin();
    void chooseGlyphs();
    void emit(const std::string& cap) { appendWithoutPadding(frame, cap.c_str()); }
    void emitParam(const std::string& cap, int a) { emitParam(cap, a, 0, 1); }
    void emitParam(const std::string& cap, int a, int b, int count);
    std::string param(const std::string& cap, int a);
    void writeAll(const std::string& bytes);
    void takeTerminal();
    void giveBackTerminal();
    std::string leavingBytes() const;
    void readSize();
    void paint();
    void repaintAll();
    Cell visible(const Cell& cell) const;
    void paintCell(int y, int x, const Cell& cell);
    void paintBlanks(int y, std::array<Cell, kScreenColumns>& row,
                     const std::array<Cell, kScreenColumns>& want, int& x);
    void setBlankPen(int bg);
    int colour(int pc) const { return caps.pcColourOrder ? pc : kAnsiColour[pc]; }
    void moveTo(int y, int x);
    void setPen(unsigned modes, int fg, int bg);
    void emitColour(const std::string& cap, int terminalColour, bool foreground);
    void clearTerminal();
    void showCursor(bool show);
    void waitUntilLargeEnough();
    void checkSignals();
    bool anyBlinking() const;
    SteadyClock::time_point outputLeavesAt();
};

void TerminalDevice::Impl::readCapabilities() {
    int error = 0;
    TERMINAL* before = cur_term;
    const char* type = options.type.empty() ? nullptr : options.type.c_str();
    if (setupterm(type, options.output, &error) != OK) {
        set_curterm(before);
        throw std::runtime_error("cannot use this terminal (is TERM set?)");
    }
    terminfo = cur_term;
    caps.cursorAddress = capability("cup");
    caps.columnAddress = capability("hpa");
    caps.clearScreen = capability("clear");
    caps.resetModes = capability("sgr0");
    caps.bold = capability("bold");
    caps.blink = capability("blink");
    caps.reverse = capability("rev");
    caps.lineDrawingOn = capability("smacs");
    caps.lineDrawingOff = capability("rmacs");
    caps.enableLineDrawing = capability("enacs");
    caps.lineDrawingMap = capability("acsc");
    caps.foreground = capability("setaf");
    caps.background = capability("setab");
    if (caps.foreground.empty() || caps.background.empty()) {
        caps.foreground = capability("setf");
        caps.background = capability("setb");
        caps.pcColourOrder = true;
    }
    caps.enterFullScreen = capability("smcup");
    caps.exitFullScreen = capability("rmcup");
    caps.cursorVisible = capability("cnorm");
    caps.cursorHidden = capability("civis");
    caps.eraseCharacters = capability("ech");
    caps.clearToEndOfLine = capability("el");
    caps.bellText = capability("bel");
    caps.moveInModes = flag("msgr");
    caps.autoMargin = flag("am");
    caps.newlineGlitch = flag("xenl");
    caps.eraseInBackground = flag("bce");
    caps.colours = number("colors");
    caps.height = number("lines");
    caps.width = number("cols");
    set_curterm(before);
    if (caps.cursorAddress.empty()) {
        del_curterm(terminfo);
        terminfo = nullptr;
        throw std::runtime_error("this terminal cannot place the cursor (is TERM set?)");
    }
}

void TerminalDevice::Impl::chooseGlyphs() {
    GlyphAbilities abilities;
    abilities.utf8 = options.utf8;
    if (!caps.lineDrawingOn.empty()) abilities.lineDrawing = caps.lineDrawingMap;
    abilities.reverse = !caps.reverse.empty();
    for (int ch = 0; ch < 256; ++ch) {
        glyphs[static_cast<std::size_t>(ch)] = chooseGlyph(static_cast<std::uint8_t>(ch), abilities);
    }
}

std::string TerminalDevice::Impl::param(const std::string& cap, int a) {
    std::string saved;
    saved.swap(frame);
    emitParam(cap, a);
    saved.swap(frame);
    return saved;
}

void TerminalDevice::Impl::emitParam(const std::string& cap, int a, int b, int count) {
    if (cap.empty()) return;
    TERMINAL* before = set_curterm(terminfo);
    const char* text = count == 1 ? tiparm(cap.c_str(), a) : tiparm(cap.c_str(), a, b);
    appendWithoutPadding(frame, text);
    set_curterm(before);
}

void TerminalDevice::Impl::writeAll(const std::string& bytes) {
    if (bytes.empty()) return;
    if (lineBytesPerSecond > 0) {
        // The bytes still on the line drain at its speed.
        auto now = SteadyClock::now();
        double gone = std::chrono::duration<double>(now - backlogAt).count() * lineBytesPerSecond;
        backlogBytes = std::max(0.0, backlogBytes - gone) + static_cast<double>(bytes.size());
        backlogAt = now;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(options.output, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the terminal is gone; the next read notices
        }
    }
}

// When what we wrote has reached the terminal: the kernel's count of bytes
// not yet sent (a serial line), or our model of the line where the kernel
// cannot tell (a pseudo-terminal behind a slow link), at the line's speed.
SteadyClock::time_point TerminalDevice::Impl::outputLeavesAt() {
    auto now = SteadyClock::now();
    if (lineBytesPerSecond <= 0) return now;
    int queued = 0;
    if (ioctl(options.output, TIOCOUTQ, &queued) != 0) queued = 0;
    double gone = std::chrono::duration<double>(now - backlogAt).count() * lineBytesPerSecond;
    double left = std::max({0.0, static_cast<double>(queued), backlogBytes - gone});
    return now + std::chrono::microseconds(static_cast<long long>(left / lineBytesPerSecond * 1e6));
}

// Raw keys (no echo, no line editing, no flow control: Ctrl-S and Ctrl-Q
// are keys like any other), the full-screen mode, no cursor, a clear screen.
void TerminalDevice::Impl::takeTerminal() {
    if (!modesSaved && tcgetattr(options.input, &savedModes) == 0) modesSaved = true;
    if (modesSaved) {
        termios raw = savedModes;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(options.input, TCSADRAIN, &raw);
    }
    signals.removeEmergencyRestore(emergencyRestore);
    emergencyRestore = signals.addEmergencyRestore(options.output, leavingBytes(), options.input,
                                                   modesSaved ? &savedModes : nullptr);
    frame.clear();
    emit(caps.enterFullScreen);
    emit(caps.enableLineDrawing);
    emit(caps.cursorHidden);
    cursorShown = caps.cursorHidden.empty();
    writeAll(frame);
    entered = true;
    resumesSeen = signals.resumes();
    readSize();
    clearTerminal();
}

// What leaves the game's screen: plain attributes, a clear screen, the
// cursor shown, the full-screen mode off.
std::string TerminalDevice::Impl::leavingBytes() const {
    std::string out;
    for (const std::string* cap :
         {&caps.resetModes, &caps.clearScreen, &caps.cursorVisible, &caps.exitFullScreen})
        appendWithoutPadding(out, cap->c_str());
    return out;
}

void TerminalDevice::Impl::giveBackTerminal() {
    if (!entered) return;
    entered = false;
    signals.removeEmergencyRestore(emergencyRestore);
    emergencyRestore = -1;
    writeAll(leavingBytes());
    if (modesSaved) tcsetattr(options.input, TCSADRAIN, &savedModes);
    pen.known = false;
    shownValid = false;
    cursorShown = true;
    cursorY = cursorX = -1;
}

void TerminalDevice::Impl::readSize() {
    winsize ws{};
    if (ioctl(options.output, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        termRows = ws.ws_row;
        termColumns = ws.ws_col;
    } else {
        termRows = caps.height > 0 ? caps.height : 24;
        termColumns = caps.width > 0 ? caps.width : 80;
    }
}

// Clears the terminal. Where the clear fills with the background we set
// (bce), or on a terminal without colours, the screen is then known to hold
// black blanks, and the next frame paints only what is not blank.
void TerminalDevice::Impl::clearTerminal() {
    frame.clear();
    pen.known = false;
    bool known = !hasColour || caps.eraseInBackground;
    setPen(0, -1, hasColour && caps.eraseInBackground ? colour(0) : -1);
    if (!caps.clearScreen.empty()) {
        emit(caps.clearScreen);
    } else {
        emitParam(caps.cursorAddress, 0, 0, 2);
        known = false;
    }
    writeAll(frame);
    frame.clear();
    cursorY = cursorX = -1;
    for (auto& row : shown) row.fill(Cell{' ', 0x00});
    shownValid = known;
    shownOffset = -1;
}

void TerminalDevice::Impl::repaintAll() {
    readSize();
    clearTerminal();
    if (havePicture) paint();
}

void TerminalDevice::Impl::showCursor(bool show) {
    if (show == cursorShown) return;
    const std::string& cap = show ? caps.cursorVisible : caps.cursorHidden;
    if (cap.empty()) return;
    emit(cap);
    cursorShown = show;
}

bool TerminalDevice::Impl::anyBlinking() const {
    for (const auto& row : cells) {
        for (const Cell& cell : row) {
            if (cell.blinking() && visible(cell).ch != ' ') return true;
        }
    }
    return false;
}

void TerminalDevice::Impl::checkSignals() {
    signals.throwIfStopped();
    signals.suspendIfAsked();
    if (signals.resumes() != resumesSeen) {
        // Continued after a stop we did not see coming (SIGSTOP, a
        // debugger): the shell may have had the terminal meanwhile.
        takeTerminal();
        if (havePicture) paint();
    }
    if (signals.resizes() != resizesSeen) {
        resizesSeen = signals.resizes();
        repaintAll();
    }
}

void TerminalDevice::Impl::moveTo(int y, int x) {
    if (y == cursorY && x == cursorX) return;
    // Some terminals garble a move made with attributes on.
    if (!caps.moveInModes && pen.modes != 0) setPen(0, pen.fg, pen.bg);
    if (y == cursorY && !caps.columnAddress.empty()) {
        emitParam(caps.columnAddress, x);
    } else {
        emitParam(caps.cursorAddress, y, x, 2);
    }
    cursorY = y;
    cursorX = x;
}

// Brings the terminal's attributes to the given ones, sending only what
// changes: an attribute that goes off needs a reset first, colours that stay
// are not sent again.
void TerminalDevice::Impl::setPen(unsigned modes, int fg, int bg) {
    if (pen.known && pen.modes == modes && (fg < 0 || pen.fg == fg) && pen.bg == bg) return;
    if (!pen.known) {
        emit(caps.resetModes);
        emit(caps.lineDrawingOff);
        pen = {true, 0, -1, -1};
    }
    const unsigned visual = kBold | kBlinkMode | kReverse;
    if ((pen.modes & visual & ~modes) != 0) {
        emit(caps.resetModes);  // may reset the colours and the line drawing too
        if (pen.modes & kLineDrawing) emit(caps.lineDrawingOff);
        pen = {true, 0, -1, -1};
    }
    if ((pen.modes & kLineDrawing) && !(modes & kLineDrawing)) emit(caps.lineDrawingOff);
    const unsigned on = modes & ~pen.modes;
    if (on & kBold) emit(caps.bold);
    if (on & kBlinkMode) emit(caps.blink);
    if (on & kReverse) emit(caps.reverse);
    if (on & kLineDrawing) emit(caps.lineDrawingOn);
    if (fg >= 0 && fg != pen.fg) emitColour(caps.foreground, fg, true);
    if (bg >= 0 && bg != pen.bg) emitColour(caps.background, bg, false);
    pen = {true, modes, fg >= 0 ? fg : pen.fg, bg};
}

// The escape that sets a colour: the terminal's own colour number, or with
// a palette of ours that colour's RGB, exactly in true colour, else the
// nearest of the 256 that the sixteen of a theme do not touch.
void TerminalDevice::Impl::emitColour(const std::string& cap, int terminalColour, bool foreground) {
    if (palette == nullptr) {
        emitParam(cap, terminalColour);
        return;
    }
    const int pc =
        caps.pcColourOrder ? terminalColour : kAnsiColour[terminalColour & 7] | (terminalColour & 8);
    const std::uint32_t rgb = (*palette)[static_cast<std::size_t>(pc & 15)];
    const int r = static_cast<int>(rgb >> 16) & 255;
    const int g = static_cast<int>(rgb >> 8) & 255;
    const int b = static_cast<int>(rgb) & 255;
    if (trueColour) {
        frame += "\033[" + std::string(foreground ? "38" : "48") + ";2;" + std::to_string(r) + ";" +
                 std::to_string(g) + ";" + std::to_string(b) + "m";
        return;
    }
    // The 6 x 6 x 6 cube (16..231) and the 24 greys (232..255).
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    auto nearestLevel = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
        }
        return best;
    };
    auto distance = [&](int cr, int cg, int cb) {
        return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
    };
    const int ri = nearestLevel(r);
    const int gi = nearestLevel(g);
    const int bi = nearestLevel(b);
    int index = 16 + 36 * ri + 6 * gi + bi;
    int best = distance(kLevels[ri], kLevels[gi], kLevels[bi]);
    const int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int greyLevel = 8 + 10 * grey;
    if (distance(greyLevel, greyLevel, greyLevel) < best) index = 232 + grey;
    emitParam(cap, index);
}

// A cell as the player sees it. Text in its own background colour shows
// nothing on a PC (the standings panel hides rows so): it is a blank, and
// a blank is only its background and blink, whatever its text colour.
// Where we blink ourselves, a blinking cell is a blank in its off half.
Cell TerminalDevice::Impl::visible(const Cell& cell) const {
    std::uint8_t ch = cell.ch;
    if (ch == glyph::kNone || ch == glyph::kNoBreakSpace) ch = ' ';
    if (cell.foreground() == cell.background()) ch = ' ';
    if (cell.blinking() && softBlink && !blinker.on()) ch = ' ';
    if (ch == ' ') return Cell{' ', static_cast<std::uint8_t>(cell.attr & 0xF0)};
    return Cell{ch, cell.attr};
}

// The pen for blanks: only the background counts, so the text colour and
// the bold, blink and line-drawing modes stay as they are.
void TerminalDevice::Impl::setBlankPen(int bg) {
    unsigned keep = pen.known ? pen.modes & (kBold | kBlinkMode | kLineDrawing) : 0;
    if (!hasColour) {
        if (bg != 0) keep |= kReverse;
        setPen(keep, -1, -1);
        return;
    }
    setPen(keep, -1, colour(bg));
}

// Writes one visible (not blank) cell into the frame: a cursor move unless
// the cursor is already there, the attributes that change, the character.
void TerminalDevice::Impl::paintCell(int y, int x, const Cell& cell) {
    int fg = cell.foreground();
    int bg = cell.background();
    const GlyphChoice* choice = &glyphs[cell.ch];
    unsigned modes = 0;
    if (cell.blinking() && !softBlink) modes |= kBlinkMode;
    if (hasColour) {
        if (!bigPalette) {
            if (fg & 8) modes |= kBold;
            // Bright white on light grey: bold white on white reads as
            // nothing on most terminals.
            if ((fg & 7) == 7 && bg == 7) choice = &glyphs[' '];
        }
    } else if (bg != 0) {
        modes |= kReverse;
    }
    if (choice->kind == GlyphChoice::lineDrawing) modes |= kLineDrawing;
    if (choice->kind == GlyphChoice::reverseBlank) modes |= kReverse;
    moveTo(y, x);
    if (hasColour) {
        int terminalFg = colour(fg & 7) + (bigPalette ? (fg & 8) : 0);
        setPen(modes, terminalFg, colour(bg));
    } else {
        setPen(modes, -1, -1);
    }
    frame += choice->text;
    // After the last column the cursor waits to wrap: treat it as unknown.
    cursorX = x + 1 < termColumns ? x + 1 : -1;
    if (cursorX < 0) cursorY = -1;
}

// Paints the run of blanks of one background that starts at a changed
// blank (x), up to the last changed cell in the run: as an erase to the end
// of the line, an erase of n characters or plain blanks, whichever is
// shortest. Leaves x on the last cell done.
void TerminalDevice::Impl::paintBlanks(int y, std::array<Cell, kScreenColumns>& row,
                                       const std::array<Cell, kScreenColumns>& want, int& x) {
    const int bg = want[static_cast<std::size_t>(x)].background();
    int end = x;
    int lastChanged = x;
    while (end + 1 < kScreenColumns) {
        const Cell& next = want[static_cast<std::size_t>(end + 1)];
        if (next.ch != ' ' || next.background() != bg) break;
        ++end;
        if (!shownValid || row[static_cast<std::size_t>(end)] != next) lastChanged = end;
    }
    const int n = lastChanged - x + 1;
    const bool toLineEnd = end == kScreenColumns - 1 && termColumns == kScreenColumns;
    moveTo(y, x);
    setBlankPen(bg);
    if (canErase && toLineEnd && n > static_cast<int>(caps.clearToEndOfLine.size())) {
        emit(caps.clearToEndOfLine);
        lastChanged = end;
    } else if (canErase && !caps.eraseCharacters.empty() &&
               n > static_cast<int>(param(caps.eraseCharacters, n).size()) + 6) {
        emitParam(caps.eraseCharacters, n);
    } else {
        int count = n;
        // Without automatic margins handled, writing the last cell would scroll.
        bool lastCellScrolls = caps.autoMargin && !caps.newlineGlitch && termRows <= kScreenRows &&
                               termColumns <= kScreenColumns;
        if (lastCellScrolls && y == termRows - 1 && x + count >= termColumns) count = termColumns - 1 - x;
        frame.append(static_cast<std::size_t>(std::max(count, 0)), ' ');
        cursorX = x + count < termColumns ? x + count : -1;
        if (cursorX < 0) cursorY = -1;
    }
    for (int i = x; i <= lastChanged; ++i)
        row[static_cast<std::size_t>(i)] = want[static_cast<std::size_t>(i)];
    x = lastChanged;
}

void TerminalDevice::Impl::waitUntilLargeEnough() {
    while (termColumns < kScreenColumns || termRows < kScreenRows - 1) {
        clearTerminal();
        std::string message = "NEBULA DOMINATION needs a terminal of at least 80 x 24; this one is " +
                              std::to_string(termColumns) + " x " + std::to_string(termRows) + ".";
        message.resize(std::min<std::size_t>(message.size(),
                                             static_cast<std::size_t>(termColumns * std::max(termRows, 1))));
        frame.clear();
        emitParam(caps.cursorAddress, 0, 0, 2);
        frame += message;
        writeAll(frame);
        frame.clear();
        cursorY = cursorX = -1;
        pen.known = false;
        shownValid = false;
        if (!options.waitWhileTooSmall) return;
        pollfd fd{signals.wakeDescriptor(), POLLIN, 0};
        poll(&fd, 1, -1);
        signals.drain();
        signals.throwIfStopped();
        signals.suspendIfAsked();
        resizesSeen = signals.resizes();
        readSize();
        if (termColumns >= kScreenColumns && termRows >= kScreenRows - 1) clearTerminal();
    }
}

void TerminalDevice::Impl::paint() {
    waitUntilLargeEnough();
    if (termColumns < kScreenColumns || termRows < kScreenRows - 1) return;
    // On a 24-row terminal the bottom row shows only while it holds
    // something visible; the top row gives way to it then.
    int offset = 0;
    if (termRows < kScreenRows) {
        for (const Cell& cell : cells[kScreenRows - 1]) {
            Cell seen = visible(cell);
            if (seen.ch != ' ' || seen.background() != 0) {
                offset = 1;
                break;
            }
        }
    }
    if (offset != shownOffset && shownOffset >= 0) shownValid = false;
    shownOffset = offset;
    int visibleRows = std::min(termRows, kScreenRows);
    frame.clear();
    if (!lineRead) showCursor(false);
    // Without automatic margins handled, writing the last cell would scroll.
    bool lastCellScrolls =
        caps.autoMargin && !caps.newlineGlitch && termRows <= kScreenRows && termColumns <= kScreenColumns;
    std::array<Cell, kScreenColumns> want;
    for (int y = 0; y < visibleRows; ++y) {
        const auto& source = cells[static_cast<std::size_t>(y + offset)];
        auto& row = shown[static_cast<std::size_t>(y)];
        for (int x = 0; x < kScreenColumns; ++x) {
            want[static_cast<std::size_t>(x)] = visible(source[static_cast<std::size_t>(x)]);
        }
        for (int x = 0; x < kScreenColumns; ++x) {
            const Cell& cell = want[static_cast<std::size_t>(x)];
            Cell& before = row[static_cast<std::size_t>(x)];
            if (shownValid && before == cell) continue;
            if (cell.ch == ' ') {
                paintBlanks(y, row, want, x);
                continue;
            }
            if (lastCellScrolls && y == termRows - 1 && x == termColumns - 1) continue;
            paintCell(y, x, cell);
            before = cell;
        }
    }
    shownValid = true;
    // The cursor stands where the next character goes only while it shows.
    if (lineRead) {
        int y = cursorRow - 1 - offset;
        int x = std::min(cursorColumn, kScreenColumns) - 1;
        if (y >= 0 && y < visibleRows) moveTo(y, x);
        showCursor(true);
    }
    writeAll(frame);
}

TerminalDevice::TerminalDevice(const TerminalOptions& options, SignalWatcher& signals, GameClock& clock,
                               Speaker* speaker)
    : impl_(std::make_unique<Impl>(options, signals, clock, speaker)) {
    if (!isatty(options.input) || !isatty(options.output)) {
        throw std::runtime_error("needs a terminal: start it from a terminal window");
    }
    Impl& m = *impl_;
    m.readCapabilities();
    m.hasColour = m.caps.colours >= 8 && !m.caps.foreground.empty() && !m.caps.background.empty();
    m.bigPalette = m.hasColour && m.caps.colours >= 16;
    const char* colourTerm = std::getenv("COLORTERM");
    const bool anyRgb = colourTerm != nullptr &&
                        (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
    if (m.bigPalette && (m.caps.colours >= 256 || anyRgb)) {
        m.palette = options.palette;
        m.trueColour = anyRgb;
    }
    m.canErase = m.hasColour && m.caps.eraseInBackground;
    std::string type = options.type;
    if (type.empty()) {
        const char* env = std::getenv("TERM");
        type = env ? env : "";
    }
    m.softBlink = m.caps.blink.empty() || type.starts_with("linux");
    m.chooseGlyphs();
    // Below 38400 bits/s (the speed every pseudo-terminal claims) the line
    // is really that slow: 10 bits a byte.
    if (unsigned baud = outputBaud(options.output); baud > 0 && baud < 38400)
        m.lineBytesPerSecond = baud / 10.0;
    m.resizesSeen = signals.resizes();
    m.takeTerminal();
    m.suspendHooks = signals.addSuspendHooks([this] { leave(); }, [this] { enter(); });
}

TerminalDevice::~TerminalDevice() {
    Impl& m = *impl_;
    m.signals.removeSuspendHooks(m.suspendHooks);
    m.giveBackTerminal();
    if (m.terminfo) del_curterm(m.terminfo);
}

void TerminalDevice::leave() { impl_->giveBackTerminal(); }

void TerminalDevice::enter() {
    impl_->takeTerminal();
    if (impl_->havePicture) impl_->paint();
}

void TerminalDevice::present(const Screen& cells, int cursorColumn, int cursorRow) {
    Impl& m = *impl_;
    m.checkSignals();
    m.waitingWithin = false;
    m.blinker.endWait();
    m.cells = cells;
    m.cursorColumn = cursorColumn;
    m.cursorRow = cursorRow;
    m.havePicture = true;
    m.paint();
}

void TerminalDevice::Impl::endWaitWithin() {
    if (!waitingWithin) return;
    waitingWithin = false;
    if (blinker.endWait()) paint();
}

KeyPress TerminalDevice::nextKey(Read what) { return *waitKey(nullptr, what); }

std::optional<KeyPress> TerminalDevice::waitKey(WaitWatch* watch, Read what) {
    return waitKeyUntil(watch, what, std::nullopt);
}

std::optional<KeyPress> TerminalDevice::keyWithin(int milliseconds) {
    // The cursor stays as the game left it: the game does not read here.
    return waitKeyUntil(nullptr, impl_->lineRead ? Read::line : Read::key,
                        impl_->clock.advance(milliseconds));
}

std::optional<KeyPress> TerminalDevice::waitKeyUntil(WaitWatch* watch, Read what,
                                                     std::optional<SteadyClock::time_point> deadline) {
    Impl& m = *impl_;
    if ((what == Read::line) != m.lineRead) {
        // The cursor shows while a line is read, where the next character goes.
        m.lineRead = what == Read::line;
        if (m.havePicture) m.paint();
    }
    // Successive keyWithin() waits are one wait for the blink and the speaker.
    if (!deadline || !m.waitingWithin) {
        m.blinker.startWait(m.softBlink && m.anyBlinking());
        if (m.speaker) m.speaker->startWait();
    }
    m.waitingWithin = deadline.has_value();
    std::vector<pollfd> fds;
    // With a deadline the keyboard is read at least once, even when the
    // deadline has passed already.
    for (bool first = true; m.keys.empty(); first = false) {
        m.checkSignals();
        if (deadline && !first && SteadyClock::now() >= *deadline) return std::nullopt;
        int escapeTimeout = m.parser.pending() ? 40 : -1;
        int rest = m.speaker ? m.speaker->millisecondsToRest() : -1;
        int left = -1;
        if (deadline) left = SteadyClock::now() >= *deadline ? 0 : std::max(1, millisecondsUntil(*deadline));
        int timeoutMs = earliestTimeout({escapeTimeout, m.blinker.millisecondsToToggle(), rest, left});
        fds.assign({{m.options.input, POLLIN, 0}, {m.signals.wakeDescriptor(), POLLIN, 0}});
        if (watch) watch->addDescriptors(fds);
        int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) throw InputClosed("cannot read the keyboard");
        if (fds[1].revents & POLLIN) m.signals.drain();
        m.checkSignals();
        std::vector<KeyPress> out;
        if (ready == 0) {
            if (m.speaker) m.speaker->restIfDue();
            if (m.parser.pending() && escapeTimeout >= 0) m.parser.flushPending(out);
            if (m.blinker.toggleIfDue()) m.paint();
        } else if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            ssize_t n = ::read(m.options.input, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                throw InputClosed("the terminal went away", 1);
            }
            if (n > 0) m.parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), out);
        }
        // Ctrl-L repaints the whole screen, as in most terminal programs;
        // the game never sees it.
        bool repaint = false;
        for (const KeyPress& key : out) {
            if (!key.extended && key.code == kRedrawKey) {
                repaint = true;
            } else {
                m.keys.push_back(key);
            }
        }
        if (repaint) m.repaintAll();
        if (ready > 0 && watch && fds.size() > 2) {
            bool any =
                std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; });
            if (any && watch->handle(fds)) {
                m.waitingWithin = false;
                if (m.blinker.endWait()) m.paint();
                return std::nullopt;
            }
        }
    }
    m.waitingWithin = false;
    if (m.blinker.endWait()) m.paint();
    KeyPress key = m.keys.front();
    m.keys.pop_front();
    m.clock.keyTaken();
    // Enter ends the line: the cursor goes with the next frame.
    if (what == Read::line && !key.extended && key.code == kEnter) m.lineRead = false;
    return key;
}

int TerminalDevice::inputDescriptor() const { return impl_->options.input; }

bool TerminalDevice::dropInput() {
    Impl& m = *impl_;
    m.keys.clear();
    for (;;) {
        pollfd fd{m.options.input, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;
        char buf[256];
        ssize_t n = ::read(m.options.input, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    }
    std::vector<KeyPress> out;
    m.parser.flushPending(out);
    return true;
}

void TerminalDevice::ringBell() {
    Impl& m = *impl_;
    m.frame.clear();
    m.emit(m.caps.bellText.empty() ? std::string("\a") : m.caps.bellText);
    m.writeAll(m.frame);
    m.frame.clear();
}

void TerminalDevice::sizeChanged() {
    Impl& m = *impl_;
    m.readSize();
    m.clearTerminal();
    if (m.havePicture) m.paint();
}

void TerminalDevice::pause(int milliseconds) { pauseWatching(milliseconds, nullptr); }

void TerminalDevice::pauseWatching(int milliseconds, WaitWatch* watch) {
    Impl& m = *impl_;
    m.endWaitWithin();
    if (m.lineRead || m.cursorShown) {
        m.lineRead = false;
        m.frame.clear();
        m.showCursor(false);
        m.writeAll(m.frame);
    }
    // On a slow line the game's time runs at most kLineLag ahead of what
    // the player sees: a pause starts no earlier than that before its frame
    // has reached him, so no pause is spent while earlier frames still
    // arrive, and the rhythm holds wherever the line keeps up.
    const auto deadline = m.clock.advanceFrom(m.outputLeavesAt() - kLineLag, milliseconds);
    std::vector<pollfd> fds;
    for (;;) {
        m.checkSignals();
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        // The signals' descriptor first and a placeholder for the input,
        // which a pause leaves alone: what is typed now waits for its read.
        fds.assign({{m.signals.wakeDescriptor(), POLLIN, 0}, {-1, 0, 0}});
        if (watch) watch->addDescriptors(fds);
        timespec ts{static_cast<time_t>(left.count() / 1000000),
                    static_cast<long>((left.count() % 1000000) * 1000)};
        if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) continue;
        if (fds[0].revents & POLLIN) m.signals.drain();
        if (watch &&
            std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; })) {
            watch->handle(fds);
        }
    }
}

void TerminalDevice::setTone(int hertz) {
    if (impl_->speaker) impl_->speaker->setTone(hertz);
}

}  // namespace nebula
