// The console's device on a real terminal. The terminal's capabilities come
// from terminfo; frames are written by us in one write each, with only the
// cells that changed; input is read as raw bytes and turned into keys by
// KeyParser, so every escape sequence a terminal may send is understood.
#include "platform/terminal_device.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/key_parser.h"

// terminfo only: the capabilities are read by name, not through term.h's
// macros, which take ordinary words (columns, lines, tone).
#include <curses.h>
#include <term.h>

#include <algorithm>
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
    // tigetstr looks in the process-wide current entry, so the caller must have made the right
    // terminal current first.
    const char* value = tigetstr(const_cast<char*>(name));
    // tigetstr answers null for a capability the terminal lacks and (char*)-1 for a name that is
    // no string capability. Both become an empty string, which the callers test for.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

// tigetflag gives -1 for a name that is no boolean capability. A plain conversion to bool would
// turn that into true, hence the comparison.
bool flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// The result is negative when the entry has no such number, so users compare it with a minimum or
// with zero before relying on it.
int number(const char* name) { return tigetnum(const_cast<char*>(name)); }

// A capability as it goes to the terminal: its padding ("$<5>", delays for
// hardware terminals long gone) left out.
void appendWithoutPadding(std::string& out, const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            // A "$<" without a closing '>' is no padding and is copied like other text.
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                // p now stands on the '>', and the loop's own ++p steps past it: "ab$<5>c" comes
                // out as "abc".
                p = end;
                continue;
            }
        }
        out += *p;
    }
}

// Closest ASCII for code page 437 characters the terminal cannot show.
char asciiFallback(std::uint8_t ch) {
    using namespace glyph;
    if (ch >= 32 && ch < 127) return static_cast<char>(ch);
    switch (ch) {
        case kRule:
        case kRuleLeftTee:
        case kRuleRightTee:
        case kDoubleRule:
            return '|';
        case kHorizontal:
        case kDoubleHorizontal:
            return '-';
        case kBottomTee:
            return '+';
        case kBlock:
        case kDarkShade:
            return '#';
        case kShade:
        case kLightShade:
            return ':';
        case kBullet:
        case kDot:
            return '.';
        case kLeftGuillemet:
            return '<';
        case kRightGuillemet:
            return '>';
        case kUp:
            return '^';
        case kDown:
            return 'v';
        case kCircle:
            return 'o';
        case kNone:
        case kNoBreakSpace:
            return ' ';
        // Still one character wide, so the column arithmetic in paintCell() holds for unknown
        // glyphs too.
        default:
            return '?';
    }
}

// The VT100 line-drawing character of the alternate character set for a
// code page 437 character, 0 when it has none.
char vt100LineDrawing(std::uint8_t ch) {
    using namespace glyph;
    // These letters are keys into the terminal's acsc map, not the bytes to send; lineDrawingFor()
    // makes that second step. Double horizontal lines share the single line's letter, and the
    // three shades share one.
    switch (ch) {
        case kRule:
            return 'x';
        case kHorizontal:
        case kDoubleHorizontal:
            return 'q';
        case kRuleLeftTee:
            return 'u';
        case kRuleRightTee:
            return 't';
        case kBottomTee:
            return 'v';
        case kBlock:
            return '0';
        case kShade:
        case kDarkShade:
        case kLightShade:
            return 'a';
        case kBullet:
        case kDot:
            return '~';
        default:
            return 0;
    }
}

// PC colour number (low three bits) to the ANSI colour number of setaf.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bits of one set, kept in Pen::modes. Line drawing is a character set rather than an attribute,
// but it is switched on and off along with them.
enum Mode : unsigned { kBold = 1, kBlinkMode = 2, kReverse = 4, kLineDrawing = 8 };

}  // namespace

// Works without a TerminalDevice: it loads its own entry for $TERM, writes the restoring bytes and
// leaves cur_term as it found it. When the entry cannot be loaded nothing is written.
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
    // Freed only after the previous entry is current again, so cur_term does not point at released
    // memory.
    del_curterm(mine);
    // Both characters, so that what follows starts in the first column even if the terminal's
    // output modes do not translate a line feed.
    out += "\r\n";
    [[maybe_unused]] auto n = ::write(output, out.data(), out.size());
}

// A process starts in the "C" locale, so setlocale() must have run before this for the answer to
// reflect the user's environment.
bool localeIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// All state of one terminal. A frame goes from present() into `cells`, paint() compares it with
// `shown` and collects bytes in `frame`, and writeAll() sends them. Input goes the other way:
// bytes read in waitKeyUntil() pass through `parser` into `keys`, from which one key is taken per
// call.
struct TerminalDevice::Impl {
    Impl(const TerminalOptions& o, SignalWatcher& s, GameClock& c, Speaker* sp)
        : options(o), signals(s), clock(c), speaker(sp), parser(o.utf8) {}

    TerminalOptions options;
    // Borrowed, not owned. The destructor still removes its hooks here, so the watcher has to
    // outlive the device.
    SignalWatcher& signals;
    GameClock& clock;
    Speaker* speaker;
    KeyParser parser;
    // One read can bring several keys; those not yet asked for wait here, and a later wait returns
    // them without polling.
    std::deque<KeyPress> keys;
    int suspendHooks = 0;
    // The registration made by takeTerminal(), -1 while there is none.
    int emergencyRestore = -1;

    // What the terminal can do, read from terminfo at the start.
    struct Capabilities {
        std::string cursorAddress, columnAddress, clearScreen, resetModes, bold, blink, reverse;
        std::string lineDrawingOn, lineDrawingOff, enableLineDrawing, foreground, background;
        std::string enterFullScreen, exitFullScreen, cursorVisible, lineDrawingMap, bellText;
        bool pcColourOrder = false;  // setf/setb: colours numbered as on the PC
        bool moveInModes = false;
        bool autoMargin = false;
        bool newlineGlitch = false;
        int colours = 0;
        int height = 24;
        int width = 80;
    } caps;
    // This terminal's own entry, freed by the destructor. It is made current just around the calls
    // that need it, since cur_term is shared by every terminal in the process.
    TERMINAL* terminfo = nullptr;

    bool hasColour = false;
    bool bigPalette = false;  // 16 foreground colours of their own
    bool softBlink = false;   // the terminal cannot blink: we blink ourselves
    Blinker blinker;
    // The modes found before the first change; meaningful only while modesSaved is true.
    termios savedModes{};
    bool modesSaved = false;
    // Makes giveBackTerminal() do its work once, so the destructor may follow a leave().
    bool entered = false;

    // The last frame the console presented.
    Screen cells{};
    // Counted from 1 as the console does, unlike cursorY and cursorX below, which count from 0.
    int cursorColumn = 1;
    int cursorRow = 1;
    // False until the first present(), so a resize or a return to the terminal before that paints
    // nothing.
    bool havePicture = false;
    // A keyWithin() wait goes on into the next one: the blink and the
    // speaker's rest keep their times across them.
    bool waitingWithin = false;

    // Indexed by terminal row, not by row of `cells`: the two differ by shownOffset.
    Screen shown{};  // what the terminal shows, to paint only changes
    bool shownValid = false;
    int shownOffset = -1;
    int cursorY = -1;  // where the terminal's cursor is (0-based), -1 unknown
    int cursorX = -1;
    std::string frame;
    // The attributes and colours last sent. While `known` is false nothing is assumed, and the
    // next setPen() starts with a reset.
    struct Pen {
        bool known = false;
        unsigned modes = 0;
        int fg = -1;  // terminal colour number, -1 when not known
        int bg = -1;
    } pen;
    int termRows = 0;
    int termColumns = 0;
    // The watcher's resize count already dealt with. Comparing counts folds several resizes into
    // one repaint.
    unsigned resizesSeen = 0;

    void readCapabilities();
    // Ends a keyWithin() wait that no key ended.
    void endWaitWithin();
    void emit(const std::string& cap) { appendWithoutPadding(frame, cap.c_str()); }
    void emitParam(const std::string& cap, int a) { emitParam(cap, a, 0, 1); }
    void emitParam(const std::string& cap, int a, int b, int count);
    void writeAll(const std::string& bytes) const;
    void takeTerminal();
    void giveBackTerminal();
    std::string leavingBytes() const;
    void readSize();
    void paint();
    void paintCell(int y, int x, const Cell& cell);
    void moveTo(int y, int x);
    void setPen(unsigned modes, int fg, int bg);
    void clearTerminal();
    void waitUntilLargeEnough();
    void checkSignals();
    bool anyBlinking() const;
    std::string lineDrawingFor(std::uint8_t ch) const;
};

// Copies everything needed out of terminfo in one go while this terminal's entry is current, then
// puts the previous entry back. Afterwards the entry itself is needed only for filling in
// parameters.
void TerminalDevice::Impl::readCapabilities() {
    int error = 0;
    TERMINAL* before = cur_term;
    const char* type = options.type.empty() ? nullptr : options.type.c_str();
    // With an error pointer given, setupterm returns a failure; with a null one it would print a
    // message and exit the process. A null type makes it use $TERM.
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
    // The two are taken as a pair, because setaf/setab and setf/setb number the colours
    // differently. PC blue, 1, is sent as 4 through setaf but as 1 through setf.
    if (caps.foreground.empty() || caps.background.empty()) {
        caps.foreground = capability("setf");
        caps.background = capability("setb");
        caps.pcColourOrder = true;
    }
    caps.enterFullScreen = capability("smcup");
    caps.exitFullScreen = capability("rmcup");
    caps.cursorVisible = capability("cnorm");
    caps.bellText = capability("bel");
    caps.moveInModes = flag("msgr");
    caps.autoMargin = flag("am");
    caps.newlineGlitch = flag("xenl");
    caps.colours = number("colors");
    caps.height = number("lines");
    caps.width = number("cols");
    set_curterm(before);
    if (caps.cursorAddress.empty()) {
        // This runs inside the device's constructor, so on a throw the destructor does not run and
        // the entry must be freed here.
        del_curterm(terminfo);
        terminfo = nullptr;
        throw std::runtime_error("this terminal cannot place the cursor (is TERM set?)");
    }
}

// Fills in the parameters and appends the result to `frame`. With a cup of "\E[%i%p1%d;%p2%dH",
// row 4 and column 9 give "\E[5;10H", as %i counts from 1. `count` says whether b is passed on.
void TerminalDevice::Impl::emitParam(const std::string& cap, int a, int b, int count) {
    if (cap.empty()) return;
    TERMINAL* before = set_curterm(terminfo);
    // The text lies in a buffer that belongs to the library and that the next call reuses, so it
    // is copied into the frame at once.
    const char* text = count == 1 ? tiparm(cap.c_str(), a) : tiparm(cap.c_str(), a, b);
    appendWithoutPadding(frame, text);
    set_curterm(before);
}

void TerminalDevice::Impl::writeAll(const std::string& bytes) const {
    std::size_t done = 0;
    // A write may take only part of the bytes or be interrupted by a signal; the loop carries on
    // from `done`, because a frame cut inside an escape sequence would garble the screen.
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

// Raw keys (no echo, no line editing, no flow control: Ctrl-S and Ctrl-Q
// are keys like any other), the full-screen mode, a clear screen.
void TerminalDevice::Impl::takeTerminal() {
    // Saved once only: a later enter() must not replace the original modes with whatever is set by
    // then.
    if (!modesSaved && tcgetattr(options.input, &savedModes) == 0) modesSaved = true;
    if (modesSaved) {
        termios raw = savedModes;
        // ISIG is left alone, so the interrupt and suspend keys go on raising signals if they did
        // before.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        // Without ICRNL, Enter arrives as a carriage return and stays distinct from Ctrl-J.
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
        // A read returns as soon as one byte is there. Time limits are left to poll() in
        // waitKeyUntil().
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSADRAIN lets pending output finish first and, unlike TCSAFLUSH, keeps what has been
        // typed already.
        tcsetattr(options.input, TCSADRAIN, &raw);
    }
    // Any earlier registration is replaced, and this is done before the full-screen mode is
    // switched on, so the way back is on record before the screen changes.
    signals.removeEmergencyRestore(emergencyRestore);
    emergencyRestore = signals.addEmergencyRestore(options.output, leavingBytes(), options.input,
                                                   modesSaved ? &savedModes : nullptr);
    frame.clear();
    emit(caps.enterFullScreen);
    emit(caps.enableLineDrawing);
    writeAll(frame);
    entered = true;
    // Read on each entry, since the window may have changed size while the terminal was given
    // back.
    readSize();
    clearTerminal();
}

// What leaves the game's screen: plain attributes, a clear screen, the
// cursor shown, the full-screen mode off.
std::string TerminalDevice::Impl::leavingBytes() const {
    // The order counts. Attributes go off before the clear, which on many terminals fills with the
    // current background colour, and full-screen mode is left last, so the clear falls on the
    // game's screen.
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
    // Sent before the modes are restored; TCSADRAIN then waits until these bytes are out.
    writeAll(leavingBytes());
    if (modesSaved) tcsetattr(options.input, TCSADRAIN, &savedModes);
    // Others may write to the terminal from now on, so everything remembered about its state is
    // dropped and the next paint starts afresh.
    pen.known = false;
    shownValid = false;
    cursorY = cursorX = -1;
}

void TerminalDevice::Impl::readSize() {
    winsize ws{};
    // Some terminals, serial lines among them, report 0 x 0. Then terminfo's size is used, and 24
    // x 80 if it has none.
    if (ioctl(options.output, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        termRows = ws.ws_row;
        termColumns = ws.ws_col;
    } else {
        termRows = caps.height > 0 ? caps.height : 24;
        termColumns = caps.width > 0 ? caps.width : 80;
    }
}

void TerminalDevice::Impl::clearTerminal() {
    frame.clear();
    // Marking the pen unknown forces a full reset, so the clear does not spread a leftover
    // background colour.
    pen.known = false;
    setPen(0, -1, -1);
    if (!caps.clearScreen.empty()) {
        emit(caps.clearScreen);
    } else {
        // Without a clear capability the cursor just goes home; the full repaint that follows
        // overwrites the console's area.
        emitParam(caps.cursorAddress, 0, 0, 2);
    }
    writeAll(frame);
    frame.clear();
    cursorY = cursorX = -1;
    shownValid = false;
}

bool TerminalDevice::Impl::anyBlinking() const {
    for (const auto& row : cells) {
        for (const Cell& cell : row) {
            // A blinking blank looks the same in both phases, so it does not count and causes no
            // timed wake-ups.
            if (cell.blinking() && cell.ch != ' ' && cell.ch != 0) return true;
        }
    }
    return false;
}

void TerminalDevice::Impl::checkSignals() {
    signals.throwIfStopped();
    // Done before the size check, because the window may change while the program is suspended.
    signals.suspendIfAsked();
    if (signals.resizes() != resizesSeen) {
        // The count is taken before the size: a resize that comes in between raises the count
        // again and is handled at the next check, not lost.
        resizesSeen = signals.resizes();
        readSize();
        clearTerminal();
        if (havePicture) paint();
    }
}

void TerminalDevice::Impl::moveTo(int y, int x) {
    // An unknown position is -1 and matches no real cell, so it always leads to a move.
    if (y == cursorY && x == cursorX) return;
    // Some terminals garble a move made with attributes on.
    if (!caps.moveInModes && pen.modes != 0) setPen(0, pen.fg, pen.bg);
    // A move within the row can use the shorter column sequence. It needs a known row, which the
    // match with y guarantees.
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
    if (pen.known && pen.modes == modes && pen.fg == fg && pen.bg == bg) return;
    if (!pen.known) {
        emit(caps.resetModes);
        emit(caps.lineDrawingOff);
        pen = {true, 0, -1, -1};
    }
    const unsigned visual = kBold | kBlinkMode | kReverse;
    // Example: the pen has bold and reverse (5) and bold alone (1) is wanted. 5 & 7 & ~1 leaves 4,
    // so everything is reset, and since pen.modes is then 0, bold is sent again below.
    if ((pen.modes & visual & ~modes) != 0) {
        emit(caps.resetModes);  // may reset the colours and the line drawing too
        pen = {true, 0, -1, -1};
    }
    // Line drawing has its own switch-off and needs no reset, so the colours survive it.
    if ((pen.modes & kLineDrawing) && !(modes & kLineDrawing)) emit(caps.lineDrawingOff);
    // Worked out after the possible reset, so attributes the reset took away are counted as
    // missing.
    const unsigned on = modes & ~pen.modes;
    if (on & kBold) emit(caps.bold);
    if (on & kBlinkMode) emit(caps.blink);
    if (on & kReverse) emit(caps.reverse);
    if (on & kLineDrawing) emit(caps.lineDrawingOn);
    // -1 asks for no particular colour and sends nothing. It is also recorded, so the next real
    // colour is sent for certain.
    if (fg >= 0 && fg != pen.fg) emitParam(caps.foreground, fg);
    if (bg >= 0 && bg != pen.bg) emitParam(caps.background, bg);
    pen = {true, modes, fg, bg};
}

// The terminal's own character for a line-drawing glyph, when its
// alternate character set maps it; empty otherwise.
std::string TerminalDevice::Impl::lineDrawingFor(std::uint8_t ch) const {
    char vt100 = vt100LineDrawing(ch);
    // A mapped byte means something only after lineDrawingOn, so without that capability the ASCII
    // fallback is used.
    if (vt100 == 0 || caps.lineDrawingOn.empty()) return {};
    const std::string& map = caps.lineDrawingMap;
    // The map is a string of pairs, VT100 letter then the terminal's byte. In "qAxB", looking for
    // 'x' matches at i = 2 and returns "B". The i + 1 test skips an unpaired last character.
    for (std::size_t i = 0; i + 1 < map.size(); i += 2) {
        if (map[i] == vt100) return std::string(1, map[i + 1]);
    }
    return {};
}

// Writes one cell into the frame: a cursor move unless the cursor is already
// there, the attributes that change, the character.
void TerminalDevice::Impl::paintCell(int y, int x, const Cell& cell) {
    // Works on copies of the cell's values, as character and colours may be replaced below.
    // Recording the cell in `shown` is left to paint().
    int fg = cell.foreground();
    int bg = cell.background();
    std::uint8_t ch = cell.ch;
    unsigned modes = 0;
    if (cell.blinking()) {
        if (softBlink) {
            // In the off phase only the character goes; the background stays.
            if (!blinker.on()) ch = ' ';
        } else {
            modes |= kBlinkMode;
        }
    }
    if (hasColour) {
        if (!bigPalette) {
            // With eight colours the intensity bit becomes bold. Colour 12 is 8 + 4, so it is sent
            // as bold plus kAnsiColour[4], which is 1, red.
            if (fg & 8) modes |= kBold;
            // Foregrounds 7 and 15 both come down to colour 7 here, the same as this background,
            // so the cell is painted as a blank.
            if ((fg & 7) == 7 && bg == 7) {
                ch = ' ';
                fg = 0;
            }
        }
    } else if (bg != 0) {
        // Without colours, any background other than black is shown in reverse, so highlighted
        // text still stands out.
        modes |= kReverse;
    }
    std::string text;
    if (options.utf8) {
        auto wide = static_cast<wchar_t>(cp437ToUnicode(ch));
        // A character must fill exactly one column, or every later cell in the row would be
        // misplaced. wcwidth() goes by the process's locale and gives -1 for what it cannot print.
        if (wcwidth(wide) == 1) {
            appendUtf8(text, static_cast<char32_t>(wide));
        } else {
            text = asciiFallback(ch);
        }
    } else if (std::string drawn = lineDrawingFor(ch); !drawn.empty()) {
        modes |= kLineDrawing;
        text = drawn;
    } else {
        text = asciiFallback(ch);
    }
    // The move comes before the pen, because moveTo() may switch attributes off; setPen() then
    // turns on what this cell needs.
    moveTo(y, x);
    if (hasColour) {
        auto colour = [this](int pc) { return caps.pcColourOrder ? pc : kAnsiColour[pc]; };
        // With the big palette the intensity bit is kept in the number: PC colour 12 becomes 1 + 8
        // = 9. The table has eight entries, so the index must stay within 0 to 7, and the
        // background with it.
        int terminalFg = colour(fg & 7) + (bigPalette ? (fg & 8) : 0);
        setPen(modes, terminalFg, colour(bg));
    } else {
        setPen(modes, -1, -1);
    }
    frame += text;
    // After the last column the cursor waits to wrap: treat it as unknown.
    cursorX = x + 1 < termColumns ? x + 1 : -1;
    // With the row unknown too, the next move sends a full cursor address instead of a column
    // move.
    if (cursorX < 0) cursorY = -1;
}

void TerminalDevice::Impl::waitUntilLargeEnough() {
    // One row fewer than the console has is enough, as paint() can leave a row out. The test is
    // repeated after each wake-up, so the message follows the window's size.
    while (termColumns < kScreenColumns || termRows < kScreenRows - 1) {
        clearTerminal();
        std::string message = "NEBULA DOMINATION needs a terminal of at least 80 x 24; this one is " +
                              std::to_string(termColumns) + " x " + std::to_string(termRows) + ".";
        // Cut to the number of cells on the screen, so the text cannot scroll it: on 40 x 1 just
        // 40 characters remain.
        message.resize(std::min<std::size_t>(message.size(),
                                             static_cast<std::size_t>(termColumns * std::max(termRows, 1))));
        frame.clear();
        emitParam(caps.cursorAddress, 0, 0, 2);
        frame += message;
        writeAll(frame);
        frame.clear();
        cursorY = cursorX = -1;
        pen.known = false;
        // The message stays up and paint() gives up on this frame by testing the size again.
        if (!options.waitWhileTooSmall) return;
        pollfd fd{signals.wakeDescriptor(), POLLIN, 0};
        // Sleeps without a time limit until the watcher's descriptor wakes it. The keyboard is not
        // polled, so typed keys stay queued.
        poll(&fd, 1, -1);
        signals.drain();
        signals.throwIfStopped();
        signals.suspendIfAsked();
        resizesSeen = signals.resizes();
        readSize();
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
            if ((cell.ch != ' ' && cell.ch != 0 && cell.ch != 255) || cell.background() != 0) {
                offset = 1;
                break;
            }
        }
    }
    // A changed offset moves every console row to another terminal row, so no remembered cell can
    // be compared any more.
    if (offset != shownOffset) shownValid = false;
    shownOffset = offset;
    int visibleRows = std::min(termRows, kScreenRows);
    frame.clear();
    // Without automatic margins handled, writing the last cell would scroll.
    bool lastCellScrolls =
        caps.autoMargin && !caps.newlineGlitch && termRows <= kScreenRows && termColumns <= kScreenColumns;
    for (int y = 0; y < visibleRows; ++y) {
        const auto& source = cells[static_cast<std::size_t>(y + offset)];
        for (int x = 0; x < kScreenColumns; ++x) {
            const Cell& cell = source[static_cast<std::size_t>(x)];
            Cell& before = shown[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // When the phase flips the cell itself is unchanged, so comparing it with `shown`
            // would miss it; soft-blinking cells are therefore repainted every time.
            bool blinkChanged = softBlink && cell.blinking();
            if (shownValid && before == cell && !blinkChanged) continue;
            // Skipped without being recorded in `shown`, which describes only what has been sent.
            if (lastCellScrolls && y == termRows - 1 && x == termColumns - 1) continue;
            paintCell(y, x, cell);
            before = cell;
        }
    }
    shownValid = true;
    // Example: console row 25 with offset 1 gives 23, the last of 24 rows. Row 1 with offset 1
    // gives -1, off the screen, and the cursor is then not moved.
    int y = cursorRow - 1 - offset;
    // A cursor beyond the last column is held on the last one.
    int x = std::min(cursorColumn, kScreenColumns) - 1;
    if (y >= 0 && y < visibleRows) moveTo(y, x);
    writeAll(frame);
}

TerminalDevice::TerminalDevice(const TerminalOptions& options, SignalWatcher& signals, GameClock& clock,
                               Speaker* speaker)
    : impl_(std::make_unique<Impl>(options, signals, clock, speaker)) {
    // Tested before anything is changed, so a throw here leaves nothing to undo.
    if (!isatty(options.input) || !isatty(options.output)) {
        throw std::runtime_error("needs a terminal: start it from a terminal window");
    }
    Impl& m = *impl_;
    m.readCapabilities();
    // An absent count is negative and fails this test, which leaves the terminal in monochrome.
    m.hasColour = m.caps.colours >= 8 && !m.caps.foreground.empty() && !m.caps.background.empty();
    m.bigPalette = m.hasColour && m.caps.colours >= 16;
    std::string type = options.type;
    if (type.empty()) {
        const char* env = std::getenv("TERM");
        type = env ? env : "";
    }
    m.softBlink = m.caps.blink.empty() || type.starts_with("linux");
    // Noted before takeTerminal() reads the size, so a resize during the start is still noticed by
    // the next check.
    m.resizesSeen = signals.resizes();
    m.takeTerminal();
    // The hooks hold `this`, so the device must stay where it is and must remove them before it
    // goes.
    m.suspendHooks = signals.addSuspendHooks([this] { leave(); }, [this] { enter(); });
}

TerminalDevice::~TerminalDevice() {
    Impl& m = *impl_;
    // First, so that no hook can reach the device while it is being taken down.
    m.signals.removeSuspendHooks(m.suspendHooks);
    m.giveBackTerminal();
    if (m.terminfo) del_curterm(m.terminfo);
}

void TerminalDevice::leave() { impl_->giveBackTerminal(); }

// takeTerminal() has cleared the screen and forgotten `shown`, so this paints the whole last
// frame.
void TerminalDevice::enter() {
    impl_->takeTerminal();
    if (impl_->havePicture) impl_->paint();
}

void TerminalDevice::present(const Screen& cells, int cursorColumn, int cursorRow) {
    Impl& m = *impl_;
    // Comes before the new frame is stored: a pending resize repaints the old picture, and an
    // exception leaves the stored frame as it was.
    m.checkSignals();
    m.waitingWithin = false;
    // The result can be ignored because a paint follows anyway.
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

// The dereference relies on waitKeyUntil() giving no value only for a passed deadline or a watch
// that ends the wait; here there is neither.
KeyPress TerminalDevice::nextKey(Read) { return *waitKey(nullptr); }

std::optional<KeyPress> TerminalDevice::waitKey(WaitWatch* watch) {
    return waitKeyUntil(watch, std::nullopt);
}

std::optional<KeyPress> TerminalDevice::keyWithin(int milliseconds) {
    // The deadline comes from the game clock rather than from the present moment, so it may
    // already lie in the past when the wait begins.
    return waitKeyUntil(nullptr, impl_->clock.advance(milliseconds));
}

std::optional<KeyPress> TerminalDevice::waitKeyUntil(WaitWatch* watch,
                                                     std::optional<SteadyClock::time_point> deadline) {
    Impl& m = *impl_;
    // Successive keyWithin() waits are one wait for the blink and the speaker.
    if (!deadline || !m.waitingWithin) {
        // The blinker runs only when we blink ourselves and something visible does, so a still
        // picture needs no timer.
        m.blinker.startWait(m.softBlink && m.anyBlinking());
        if (m.speaker) m.speaker->startWait();
    }
    // Stays true when the deadline passes, which lets the next keyWithin() continue this wait; a
    // key or the watch clears it.
    m.waitingWithin = deadline.has_value();
    std::vector<pollfd> fds;
    // With a deadline the keyboard is read at least once, even when the
    // deadline has passed already.
    for (bool first = true; m.keys.empty(); first = false) {
        m.checkSignals();
        if (deadline && !first && SteadyClock::now() >= *deadline) return std::nullopt;
        // An escape byte may be the Escape key or the start of a sequence. If nothing follows
        // within 40 ms, it is flushed as it stands.
        int escapeTimeout = m.parser.pending() ? 40 : -1;
        int rest = m.speaker ? m.speaker->millisecondsToRest() : -1;
        int left = -1;
        // At least 1 ms while time remains, since a fraction rounded down to 0 would make the loop
        // spin. Once the deadline has passed, 0 makes poll() just look.
        if (deadline) left = SteadyClock::now() >= *deadline ? 0 : std::max(1, millisecondsUntil(*deadline));
        int timeoutMs = earliestTimeout({escapeTimeout, m.blinker.millisecondsToToggle(), rest, left});
        // The places are fixed: keyboard at 0, the signals at 1, the watch's descriptors from 2
        // on.
        fds.assign({{m.options.input, POLLIN, 0}, {m.signals.wakeDescriptor(), POLLIN, 0}});
        if (watch) watch->addDescriptors(fds);
        int ready = poll(fds.data(), fds.size(), timeoutMs);
        // An interrupted poll is no error: the loop goes round and the signal is dealt with by
        // checkSignals().
        if (ready < 0 && errno != EINTR) throw InputClosed("cannot read the keyboard");
        if (fds[1].revents & POLLIN) m.signals.drain();
        m.checkSignals();
        if (ready == 0) {
            if (m.speaker) m.speaker->restIfDue();
            if (m.parser.pending() && escapeTimeout >= 0) {
                std::vector<KeyPress> out;
                m.parser.flushPending(out);
                m.keys.insert(m.keys.end(), out.begin(), out.end());
            }
            if (m.blinker.toggleIfDue()) m.paint();
            continue;
        }
        // A hang-up or an error also leads to a read, which reports the end; ignoring them would
        // make poll() return at once for ever.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            ssize_t n = ::read(m.options.input, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                throw InputClosed("the terminal went away", 1);
            }
            if (n > 0) {
                std::vector<KeyPress> out;
                // A read may end in the middle of a sequence. The parser holds on to that part,
                // and pending() starts the short timeout above.
                m.parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), out);
                m.keys.insert(m.keys.end(), out.begin(), out.end());
            }
        }
        if (ready > 0 && watch && fds.size() > 2) {
            bool any =
                std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; });
            // The watch decides: true ends the wait without a key, false lets it go on.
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
    return key;
}

int TerminalDevice::inputDescriptor() const { return impl_->options.input; }

// Empties all three places where input can wait: parsed keys, unread bytes and a half-finished
// sequence. Returns false when the terminal has gone.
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
    // The flushed keys are thrown away with `out`; the call is made just to empty the parser.
    std::vector<KeyPress> out;
    m.parser.flushPending(out);
    return true;
}

void TerminalDevice::ringBell() {
    Impl& m = *impl_;
    m.frame.clear();
    // Falls back to the plain BEL character. The bell does not move the cursor, so the known
    // position stays valid.
    m.emit(m.caps.bellText.empty() ? std::string("\a") : m.caps.bellText);
    m.writeAll(m.frame);
    m.frame.clear();
}

// Does the same as the resize branch of checkSignals(), for a caller that learns of the new size
// in some other way than the watcher's count.
void TerminalDevice::sizeChanged() {
    Impl& m = *impl_;
    m.readSize();
    m.clearTerminal();
    if (m.havePicture) m.paint();
}

void TerminalDevice::pause(int milliseconds) { pauseWatching(milliseconds, nullptr); }

void TerminalDevice::pauseWatching(int milliseconds, WaitWatch* watch) {
    Impl& m = *impl_;
    // A pause breaks a chain of keyWithin() waits, so the next one starts its blink and speaker
    // times afresh.
    m.endWaitWithin();
    const auto deadline = m.clock.advance(milliseconds);
    std::vector<pollfd> fds;
    for (;;) {
        m.checkSignals();
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        // The signals' descriptor first and a placeholder for the input,
        // which a pause leaves alone: what is typed now waits for its read.
        fds.assign({{m.signals.wakeDescriptor(), POLLIN, 0}, {-1, 0, 0}});
        if (watch) watch->addDescriptors(fds);
        // ppoll() takes seconds and nanoseconds, finer than poll()'s milliseconds: 1250000
        // microseconds become 1 s and 250000000 ns.
        timespec ts{static_cast<time_t>(left.count() / 1000000),
                    static_cast<long>((left.count() % 1000000) * 1000)};
        // Timeout and interruption both go back to the top, where the time left is worked out from
        // the fixed deadline, so interruptions do not lengthen the pause.
        if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) continue;
        if (fds[0].revents & POLLIN) m.signals.drain();
        if (watch &&
            std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; })) {
            // The result is ignored: unlike a key wait, a pause runs to its deadline whatever the
            // watch reports.
            watch->handle(fds);
        }
    }
}

void TerminalDevice::setTone(int hertz) {
    if (impl_->speaker) impl_->speaker->setTone(hertz);
}

}  // namespace nebula
