// The console on a real terminal. Output goes through ncursesw, painted from
// the cell buffer; input is read as raw bytes and turned into keys by
// KeyParser, so every escape sequence a terminal may send is understood.
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncurses.h>
#include <term.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <deque>
#include <stdexcept>
#include <string>

#include "platform/key_parser.h"

namespace nebula {

namespace {

using Clock = std::chrono::steady_clock;

// Signals reach the game through these: the handler notes the signal and
// wakes any wait by writing to a pipe.
std::atomic<int> pendingSignal{0};
std::atomic<bool> resized{false};
int wakePipe[2] = {-1, -1};

void onSignal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH) {
        resized = true;
    } else {
        pendingSignal = sig;
    }
    if (wakePipe[1] >= 0) {
        char c = 0;
        [[maybe_unused]] auto n = ::write(wakePipe[1], &c, 1);
    }
    errno = saved;
}

void drainWakePipe() {
    char buf[64];
    while (::read(wakePipe[0], buf, sizeof buf) > 0) {
    }
}

// PC colour number (low three bits) to the curses colour.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Closest ASCII for code page 437 characters when the locale is not UTF-8.
char asciiFallback(std::uint8_t ch) {
    if (ch >= 32 && ch < 127) return static_cast<char>(ch);
    switch (ch) {
        case 179:
        case 180:
        case 195:
        case 186:
            return '|';
        case 196:
        case 205:
            return '-';
        case 193:
            return '+';
        case 219:
        case 178:
            return '#';
        case 177:
        case 176:
            return ':';
        case 249:
        case 250:
            return '.';
        case 174:
            return '<';
        case 175:
            return '>';
        case 30:
            return '^';
        case 31:
            return 'v';
        case 9:
            return 'o';
        case 0:
        case 255:
            return ' ';
        default:
            return '?';
    }
}

// Line-drawing forms of the alternate character set for a non-UTF-8 locale.
const cchar_t* alternateCharacter(std::uint8_t ch) {
    switch (ch) {
        case 179:
            return WACS_VLINE;
        case 196:
        case 205:
            return WACS_HLINE;
        case 180:
            return WACS_RTEE;
        case 195:
            return WACS_LTEE;
        case 193:
            return WACS_BTEE;
        case 219:
            return WACS_BLOCK;
        case 177:
        case 178:
        case 176:
            return WACS_CKBOARD;
        case 249:
        case 250:
            return WACS_BULLET;
        default:
            return nullptr;
    }
}

// The bytes of one frame, gathered for a single write. Attribute changes
// come from ncurses (vid_puts, which knows the terminal and keeps track of
// the attributes in force), written through appendToFrame.
std::string* frameBytes = nullptr;

int appendToFrame(int c) {
    frameBytes->push_back(static_cast<char>(c));
    return c;
}

void emit(const char* capability) {
    if (capability != nullptr && capability != reinterpret_cast<const char*>(-1)) {
        tputs(capability, 1, appendToFrame);
    }
}

void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the terminal is gone; the next read notices
        }
    }
}

}  // namespace

struct TerminalConsole::Impl {
    std::unique_ptr<Sound> sound;
    SCREEN* screen = nullptr;
    KeyParser parser;
    std::deque<KeyPress> keys;
    bool utf8 = true;
    bool bigPalette = false;  // 16 foreground colours of their own
    bool hasColour = false;
    bool softBlink = false;  // the terminal cannot blink: we blink ourselves
    bool blinkOn = true;
    Clock::time_point nextBlink{};
    Screen shown{};  // what the terminal shows, to paint only changes
    bool shownValid = false;
    int shownOffset = -1;
    // Where the terminal's cursor is (0-based), -1 when not known.
    int cursorY = -1;
    int cursorX = -1;
    std::string frame;
    // The attributes and colours in force on the terminal.
    struct Pen {
        bool known = false;
        attr_t attrs = A_NORMAL;
        int fg = -1;  // terminal colour index, -1 when not known
        int bg = -1;
    } pen;
    bool directColour = false;  // colours set by number, not through pairs
    int termRows = 0;
    int termColumns = 0;
    // The game's own clock: advances exactly by each delay, so a run of
    // delays keeps its rhythm even when drawing takes a little time.
    Clock::time_point deadline = Clock::now();
    struct sigaction oldActions[5]{};

    int pairFor(int fg, int bg) const;
    void paint(const Console& con);
    void paintCell(int y, int x, const Cell& cell);
    void moveTo(int y, int x);
    void setPen(attr_t attrs, int fg, int bg, short pair);
    void waitUntilLargeEnough();
    void handleResize();
    void checkSignal() const;
    Clock::time_point gameClock();
    bool anyBlinking(const Console& con) const;
};

int TerminalConsole::Impl::pairFor(int fg, int bg) const {
    if (bigPalette) return 1 + fg * 8 + bg;
    // Eight colours: 64 pairs, pair 0 is fixed by the terminal. Black on
    // black takes the slot of light grey on light grey, which is drawn as a
    // blank on light grey instead.
    int slot = (fg & 7) * 8 + bg;
    return slot == 0 ? 63 : slot;
}

void TerminalConsole::Impl::checkSignal() const {
    if (int sig = pendingSignal.load()) {
        throw InputClosed(sig == SIGHUP ? "the terminal went away" : "stopped by a signal", 128 + sig);
    }
}

Clock::time_point TerminalConsole::Impl::gameClock() {
    auto now = Clock::now();
    // Far behind (the player was thinking): start the clock again from now.
    if (deadline < now - std::chrono::milliseconds(100)) deadline = now;
    return deadline;
}

bool TerminalConsole::Impl::anyBlinking(const Console& con) const {
    for (const auto& row : con.cells()) {
        for (const Cell& cell : row) {
            if (cell.blinking() && cell.ch != ' ' && cell.ch != 0) return true;
        }
    }
    return false;
}

void TerminalConsole::Impl::moveTo(int y, int x) {
    if (y == cursorY && x == cursorX) return;
    // Some terminals garble a move made with attributes on.
    if (!move_standout_mode && pen.attrs != A_NORMAL) setPen(A_NORMAL, pen.fg, pen.bg, 0);
    if (y == cursorY && column_address != nullptr) {
        emit(tiparm(column_address, x));
    } else {
        emit(tiparm(cursor_address, y, x));
    }
    cursorY = y;
    cursorX = x;
}

// Brings the terminal's attributes to the given ones, sending only what
// changes: an attribute that goes off needs a reset first, colours that stay
// are not sent again.
void TerminalConsole::Impl::setPen(attr_t attrs, int fg, int bg, short pair) {
    if (pen.known && pen.attrs == attrs && pen.fg == fg && pen.bg == bg) return;
    if (!directColour) {
        // Colours only through pairs: ncurses sends the whole state.
        vid_puts(attrs, pair, nullptr, appendToFrame);
        pen = {true, attrs, fg, bg};
        return;
    }
    const attr_t modes = A_BOLD | A_BLINK | A_REVERSE;
    if (!pen.known) {
        emit(exit_attribute_mode);
        emit(exit_alt_charset_mode);
        pen = {true, A_NORMAL, -1, -1};
    }
    if ((pen.attrs & modes & ~attrs) != 0) {
        emit(exit_attribute_mode);  // may reset the colours and the line drawing too
        pen = {true, A_NORMAL, -1, -1};
    }
    if ((pen.attrs & A_ALTCHARSET) && !(attrs & A_ALTCHARSET)) emit(exit_alt_charset_mode);
    const attr_t on = attrs & ~pen.attrs;
    if (on & A_BOLD) emit(enter_bold_mode);
    if (on & A_BLINK) emit(enter_blink_mode);
    if (on & A_REVERSE) emit(enter_reverse_mode);
    if (on & A_ALTCHARSET) emit(enter_alt_charset_mode);
    if (fg >= 0 && fg != pen.fg) emit(tiparm(set_a_foreground, fg));
    if (bg >= 0 && bg != pen.bg) emit(tiparm(set_a_background, bg));
    pen = {true, attrs, fg, bg};
}

// Writes one cell into the frame: a cursor move unless the cursor is already
// there, the attributes that change, the character.
void TerminalConsole::Impl::paintCell(int y, int x, const Cell& cell) {
    int fg = cell.foreground();
    int bg = cell.background();
    std::uint8_t ch = cell.ch;
    attr_t attrs = A_NORMAL;
    if (cell.blinking()) {
        if (softBlink) {
            if (!blinkOn) ch = ' ';
        } else {
            attrs |= A_BLINK;
        }
    }
    short pair = 0;
    if (hasColour) {
        if (!bigPalette) {
            if (fg & 8) attrs |= A_BOLD;
            if ((fg & 7) == 7 && bg == 7) {
                ch = ' ';
                fg = 0;
            }
        }
        pair = static_cast<short>(pairFor(bigPalette ? fg : (fg & 7), bg));
    } else if (bg != 0) {
        attrs |= A_REVERSE;
    }
    std::string text;
    if (utf8) {
        auto wide = static_cast<wchar_t>(cp437ToUnicode(ch));
        if (wcwidth(wide) == 1) {
            appendUtf8(text, static_cast<char32_t>(wide));
        } else {
            text = asciiFallback(ch);
        }
    } else if (const cchar_t* alt = alternateCharacter(ch)) {
        wchar_t wch[CCHARW_MAX + 1];
        attr_t altAttrs = 0;
        short altPair = 0;
        getcchar(alt, wch, &altAttrs, &altPair, nullptr);
        attrs |= altAttrs & A_ALTCHARSET;
        text = static_cast<char>(wch[0]);
    } else {
        text = asciiFallback(ch);
    }
    moveTo(y, x);
    if (bigPalette) {
        setPen(attrs, kCursesColour[fg & 7] + (fg & 8), kCursesColour[bg], pair);
    } else if (hasColour) {
        setPen(attrs, kCursesColour[fg & 7], kCursesColour[bg], pair);
    } else {
        setPen(attrs, -1, -1, 0);
    }
    frame += text;
    // After the last column the cursor waits to wrap: treat it as unknown.
    cursorX = x + 1 < termColumns ? x + 1 : -1;
    if (cursorX < 0) cursorY = -1;
}

void TerminalConsole::Impl::handleResize() {
    resized = false;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        resize_term(ws.ws_row, ws.ws_col);
    }
    termRows = LINES;
    termColumns = COLS;
    erase();
    clearok(curscr, TRUE);
    refresh();
    cursorY = cursorX = -1;
    pen.known = false;
    shownValid = false;
}

void TerminalConsole::Impl::waitUntilLargeEnough() {
    while (termColumns < kScreenColumns || termRows < kScreenRows - 1) {
        erase();
        std::string message = "NEBULA DOMINATION needs a terminal of at least 80 x 24; this one is " +
                              std::to_string(termColumns) + " x " + std::to_string(termRows) + ".";
        attrset(A_NORMAL);
        mvaddnstr(0, 0, message.c_str(), termColumns * std::max(termRows, 1));
        refresh();
        cursorY = cursorX = -1;
        pen.known = false;
        pollfd fd{wakePipe[0], POLLIN, 0};
        poll(&fd, 1, -1);
        drainWakePipe();
        checkSignal();
        if (resized) handleResize();
    }
}

void TerminalConsole::Impl::paint(const Console& con) {
    if (resized) handleResize();
    waitUntilLargeEnough();
    // On a 24-row terminal the bottom row shows only while it holds
    // something visible; the top row gives way to it then.
    int offset = 0;
    if (termRows < kScreenRows) {
        for (const Cell& cell : con.cells()[kScreenRows - 1]) {
            if ((cell.ch != ' ' && cell.ch != 0 && cell.ch != 255) || cell.background() != 0) {
                offset = 1;
                break;
            }
        }
    }
    if (offset != shownOffset) shownValid = false;
    shownOffset = offset;
    int visibleRows = std::min(termRows, kScreenRows);
    // The frame is written here, not by ncurses' refresh, which would end
    // every frame by resetting the attributes and set them again in the next.
    frame.clear();
    frameBytes = &frame;
    // Without automatic margins handled, writing the last cell would scroll.
    bool lastCellScrolls =
        auto_right_margin && !eat_newline_glitch && termRows <= kScreenRows && termColumns <= kScreenColumns;
    for (int y = 0; y < visibleRows; ++y) {
        const auto& source = con.cells()[y + offset];
        for (int x = 0; x < kScreenColumns; ++x) {
            const Cell& cell = source[x];
            Cell& before = shown[y][x];
            bool blinkChanged = softBlink && cell.blinking();
            if (shownValid && before == cell && !blinkChanged) continue;
            if (lastCellScrolls && y == termRows - 1 && x == termColumns - 1) continue;
            paintCell(y, x, cell);
            before = cell;
        }
    }
    shownValid = true;
    int y = con.cursorRow() - 1 - offset;
    int x = std::min(con.cursorColumn(), kScreenColumns) - 1;
    if (y >= 0 && y < visibleRows) moveTo(y, x);
    frameBytes = nullptr;
    writeAll(frame);
}

TerminalConsole::TerminalConsole(std::unique_ptr<Sound> sound) : impl_(std::make_unique<Impl>()) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("needs a terminal: start it from a terminal window");
    }
    Impl& m = *impl_;
    m.sound = std::move(sound);
    std::setlocale(LC_ALL, "");
    m.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    m.parser = KeyParser(m.utf8);

    if (pipe(wakePipe) != 0) throw std::runtime_error("cannot create a pipe");
    for (int fd : wakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m.screen = newterm(nullptr, stdout, stdin);
    if (!m.screen) throw std::runtime_error("cannot use this terminal (is TERM set?)");
    set_term(m.screen);
    if (cursor_address == nullptr) {
        endwin();
        delscreen(m.screen);
        m.screen = nullptr;
        throw std::runtime_error("this terminal cannot place the cursor (is TERM set?)");
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    m.hasColour = has_colors();
    if (m.hasColour) {
        start_color();
        m.bigPalette = COLORS >= 16 && COLOR_PAIRS >= 129;
        m.directColour = set_a_foreground != nullptr && set_a_background != nullptr;
        for (int fg = 0; fg < (m.bigPalette ? 16 : 8); ++fg) {
            for (int bg = 0; bg < 8; ++bg) {
                if (!m.bigPalette && fg == 7 && bg == 7) continue;
                short cursesFg = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
                init_pair(static_cast<short>(m.pairFor(fg, bg)), cursesFg, kCursesColour[bg]);
            }
        }
    }
    const char* blink = tigetstr(const_cast<char*>("blink"));
    const char* term = std::getenv("TERM");
    bool linuxConsole = term && std::strncmp(term, "linux", 5) == 0;
    m.softBlink = blink == nullptr || blink == reinterpret_cast<const char*>(-1) || linuxConsole;
    m.termRows = LINES;
    m.termColumns = COLS;

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    const int signals[5] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGQUIT};
    for (int i = 0; i < 5; ++i) sigaction(signals[i], &action, &m.oldActions[i]);
    signal(SIGPIPE, SIG_IGN);
    erase();
    refresh();
}

TerminalConsole::~TerminalConsole() {
    Impl& m = *impl_;
    if (m.sound) m.sound->setTone(0, 0);
    m.sound.reset();
    if (m.screen) {
        attrset(A_NORMAL);
        erase();
        clearok(curscr, TRUE);  // the screen was painted behind ncurses' back
        refresh();
        endwin();
        delscreen(m.screen);
    }
    const int signals[5] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGQUIT};
    for (int i = 0; i < 5; ++i) sigaction(signals[i], &m.oldActions[i], nullptr);
    for (int& fd : wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void TerminalConsole::present() {
    impl_->checkSignal();
    impl_->paint(*this);
}

KeyPress TerminalConsole::nextKey() {
    Impl& m = *impl_;
    bool blinking = m.softBlink && m.anyBlinking(*this);
    if (blinking) m.nextBlink = Clock::now() + std::chrono::milliseconds(500);
    // A second into the wait every tone has played out: the sound device
    // may rest until the next one.
    bool soundResting = false;
    const Clock::time_point restAt = Clock::now() + std::chrono::seconds(1);
    auto msUntil = [](Clock::time_point t) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    while (m.keys.empty()) {
        m.checkSignal();
        int timeoutMs = -1;
        if (m.parser.pending()) {
            timeoutMs = 40;
        } else if (blinking) {
            timeoutMs = msUntil(m.nextBlink);
        }
        if (!soundResting) timeoutMs = timeoutMs < 0 ? msUntil(restAt) : std::min(timeoutMs, msUntil(restAt));
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) throw InputClosed("cannot read the keyboard");
        if (fds[1].revents & POLLIN) drainWakePipe();
        m.checkSignal();
        if (resized) m.paint(*this);
        if (ready == 0) {
            if (!soundResting && Clock::now() >= restAt) {
                if (m.sound) m.sound->rest();
                soundResting = true;
                continue;
            }
            if (m.parser.pending()) {
                std::vector<KeyPress> out;
                m.parser.flushPending(out);
                m.keys.insert(m.keys.end(), out.begin(), out.end());
            } else if (blinking && Clock::now() >= m.nextBlink) {
                m.blinkOn = !m.blinkOn;
                m.nextBlink = Clock::now() + std::chrono::milliseconds(500);
                m.paint(*this);
            }
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[256];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                throw InputClosed("the terminal went away", 1);
            }
            if (n > 0) {
                std::vector<KeyPress> out;
                m.parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), out);
                m.keys.insert(m.keys.end(), out.begin(), out.end());
            }
        }
    }
    if (!m.blinkOn) {
        m.blinkOn = true;
        m.paint(*this);
    }
    KeyPress key = m.keys.front();
    m.keys.pop_front();
    m.deadline = Clock::now();
    return key;
}

void TerminalConsole::pause(int milliseconds) {
    Impl& m = *impl_;
    m.deadline = m.gameClock() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        m.checkSignal();
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(m.deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd fd{wakePipe[0], POLLIN, 0};
        timespec ts{static_cast<time_t>(left.count() / 1000000),
                    static_cast<long>((left.count() % 1000000) * 1000)};
        if (ppoll(&fd, 1, &ts, nullptr) > 0) drainWakePipe();
        if (resized) m.paint(*this);
    }
}

void TerminalConsole::startTone(int hertz) {
    auto at = std::chrono::duration_cast<std::chrono::milliseconds>(impl_->gameClock().time_since_epoch());
    if (impl_->sound) impl_->sound->setTone(hertz, at.count());
}

void TerminalConsole::stopTone() {
    auto at = std::chrono::duration_cast<std::chrono::milliseconds>(impl_->gameClock().time_since_epoch());
    if (impl_->sound) impl_->sound->setTone(0, at.count());
}

}  // namespace nebula
