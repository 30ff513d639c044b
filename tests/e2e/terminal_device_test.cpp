// Terminal devices in this process, each on a pseudo-terminal of its own
// whose far end is read into an emulated screen.
#include "terminal/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/cell.h"
#include "core/console.h"
#include "e2e/terminal_screen.h"

namespace nebula::e2e {
namespace {

// A pseudo-terminal of 80 x 25. A thread reads what is painted on it, so a
// device never waits for room to write.
class Pty {
public:
    Pty() {
        winsize ws{};
        ws.ws_row = kScreenRows;
        ws.ws_col = kScreenColumns;
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
            throw std::runtime_error("openpty failed");
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        reader_ = std::thread([this] { readUntilStopped(); });
    }
    ~Pty() {
        stop_ = true;
        reader_.join();
        close(slave_);
        close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    TerminalOptions options(const char* type = "xterm-256color") const {
        return {slave_, slave_, type, true};
    }
    // Keys as the terminal sends them.
    void type(const std::string& bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The picture once nothing more has arrived for a tenth of a second.
    const TerminalScreen& screen() {
        std::size_t before = 0;
        do {
            before = received_;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (received_ != before);
        std::lock_guard<std::mutex> lock(mutex_);
        screen_.feed(pending_);
        all_ += pending_;
        pending_.clear();
        return screen_;
    }
    // Every byte painted up to the last screen().
    const std::string& painted() const { return all_; }
    // The terminal answers "where is the cursor" (ESC [ 6 n) with `report`;
    // empty: it never answers.
    void answerCursorWith(std::string report) {
        std::lock_guard<std::mutex> lock(mutex_);
        report_ = std::move(report);
    }

private:
    void readUntilStopped() {
        while (!stop_) {
            pollfd fd{master_, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!report_.empty() && std::string_view(buf, static_cast<std::size_t>(n)).find("\x1b[6n") !=
                                        std::string_view::npos) {
                [[maybe_unused]] auto w = write(master_, report_.data(), report_.size());
            }
            pending_.append(buf, static_cast<std::size_t>(n));
            received_ += static_cast<std::size_t>(n);
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::string pending_;
    std::string all_;
    std::string report_;
    std::atomic<std::size_t> received_ = 0;
    TerminalScreen screen_{kScreenColumns, kScreenRows};
};

TEST(TerminalDevices, TwoInOneProcessEachPaintTheirOwnPictureAndReadTheirOwnKeys) {
    SignalWatcher signals;
    GameClock clock;
    Pty left, right;
    TerminalDevice leftDevice(left.options(), signals, clock, nullptr);
    TerminalDevice rightDevice(right.options(), signals, clock, nullptr);
    Console leftCon(leftDevice), rightCon(rightDevice);
    leftCon.writeAt(1, 1, kYellow, "NAME? ");
    rightCon.writeAt(30, 12, kLightCyan, "PRESS F1");
    rightCon.moveCursor(1, 25);

    // Both have their keys waiting; each device takes only its own.
    left.type("ALICE\r");
    right.type("\x1bOP");  // F1 as an xterm sends it
    EXPECT_EQ(rightCon.readKey(), 0);
    EXPECT_EQ(rightCon.readKey(), scan::kF1);
    EXPECT_EQ(leftCon.readLine(), "ALICE");
    leftCon.delay(0);  // shows the echo

    // Each picture shows its own text, and blanks where the other's stands.
    struct Picture {
        Pty& pty;
        int column, row;
        std::string text;
        int colour;
    };
    const Picture pictures[] = {{left, 1, 1, "NAME? ALICE", kYellow},
                                {right, 30, 12, "PRESS F1", kLightCyan}};
    for (int k = 0; k < 2; ++k) {
        const Picture& own = pictures[k];
        const Picture& other = pictures[1 - k];
        SCOPED_TRACE(own.text);
        const TerminalScreen& screen = own.pty.screen();
        EXPECT_EQ(screen.textAt(own.column, own.row, own.text), own.text);
        EXPECT_EQ(screen.cell(own.column, own.row).fg, ansiIndexOf(own.colour));
        EXPECT_EQ(screen.textAt(other.column, other.row, other.text), std::string(other.text.size(), ' '));
        // Neither reads a line now: the cursor is hidden, wherever it is.
        EXPECT_FALSE(screen.cursorVisible());
    }
}

std::size_t countOf(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The cursor shows or hides only when that changes: two prompts in a row
// keep it, the key read that follows hides it, the next prompt shows it
// again. xterm's cnorm also turns the cursor's blink off; that is said once.
TEST(TerminalDevices, TheCursorChangesOnlyWhenItMustAndItsBlinkIsSetOnce) {
    SignalWatcher signals;
    GameClock clock;
    Pty pty;
    TerminalDevice device(pty.options(), signals, clock, nullptr);
    Console con(device);
    pty.type("A\rB\rxC\r");
    con.writeAt(1, 1, kWhite, "FROM: ");
    EXPECT_EQ(con.readLine(), "A");
    con.writeAt(1, 2, kWhite, "TO: ");
    EXPECT_EQ(con.readLine(), "B");
    con.writeAt(1, 3, kWhite, "PRESS A KEY");
    EXPECT_EQ(con.readKey(), 'x');
    con.writeAt(1, 4, kWhite, "NAME: ");
    EXPECT_EQ(con.readLine(), "C");

    const TerminalScreen& screen = pty.screen();
    EXPECT_EQ(screen.textAt(1, 4, "NAME: C"), "NAME: C");
    const std::string& bytes = pty.painted();
    EXPECT_EQ(countOf(bytes, "\x1b[?25l"), 2u) << "hidden at the start and at the key read";
    EXPECT_EQ(countOf(bytes, "\x1b[?25h"), 2u) << "shown at the first prompt and after the key read";
    EXPECT_EQ(countOf(bytes, "\x1b[?12l"), 1u);
}

// A UTF-8 locale for this process while it lives, as the game has: the
// locale's wcwidth measures the characters it draws.
class Utf8Locale {
public:
    Utf8Locale() {
        const char* before = std::setlocale(LC_CTYPE, nullptr);
        saved_ = before ? before : "C";
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) throw std::runtime_error("no C.UTF-8 locale");
    }
    ~Utf8Locale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    std::string saved_;
};

// At the start the device asks the terminal where one box character left
// the cursor: two columns on, the box characters (and the line-drawing set,
// as wide there) give way to ASCII; one column on, or no answer in time,
// they stay. A key typed meanwhile still reaches the game, and an answer
// that comes late is no key. A seat's terminal, whose output never waits,
// is asked too.
TEST(TerminalDevices, AmbiguousCharactersDrawnWideAtTheStartTakeTheirNarrowForms) {
    struct Case {
        const char* report;  // empty: no answer
        const char* rule;    // how a horizontal rule shows
        const char* what;
        std::size_t outputLimit = 0;
    };
    const Case cases[] = {
        {"\x1b[2;2R", "─", "narrow: as they are"},
        {"\x1b[2;3R", "-", "wide: ASCII"},
        {"", "─", "no answer: as they are"},
        {"\x1b[2;3R", "-", "wide, at a seat: ASCII", 32 * 1024},
        {"\x1b[2;2R", "─", "narrow, at a seat: as they are", 32 * 1024},
    };
    Utf8Locale locale;
    SignalWatcher signals;
    GameClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        pty.answerCursorWith(c.report);
        pty.type("x");
        TerminalOptions options = pty.options();
        options.probeWidth = true;
        options.outputLimit = c.outputLimit;
        const auto start = std::chrono::steady_clock::now();
        TerminalDevice device(options, signals, clock, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "the start waited";
        Console con(device);
        con.writeAt(1, 1, kWhite, "\u2500\u2500 BOX");
        EXPECT_EQ(con.readKey(), 'x');
        pty.type("\x1b[2;3Ry");  // an answer that comes too late
        EXPECT_EQ(con.readKey(), 'y');
        const TerminalScreen& screen = pty.screen();
        EXPECT_EQ(screen.textAt(1, 1, 6), std::string(c.rule) + c.rule + " BOX");
        EXPECT_EQ(screen.textAt(1, 2, 2), "  ") << "the probe's character stayed";
    }
}

// A bright block on an 8-colour terminal outside UTF-8 (a reverse-video
// blank) shows its bright colour in the cell (ESC [ 9x m), where bold would
// brighten it on some terminals only; a dark one stays dark, and bright
// text stays bold.
TEST(TerminalDevices, BrightBlocksOnEightColoursShowTheirBrightColour) {
    struct Case {
        int colour;
        const char* type;
        bool utf8;
    };
    const Case cases[] = {
        {kLightRed, "xterm", false},
        {kRed, "xterm", false},
        {kWhite, "xterm", false},
        {kLightRed, "linux", false},
        {kLightRed, "xterm-256color", true},
        {kYellow, "xterm-256color", false},
    };
    Utf8Locale locale;
    SignalWatcher signals;
    GameClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " colour " + std::to_string(c.colour) + (c.utf8 ? " UTF-8" : ""));
        Pty pty;
        TerminalOptions options = pty.options(c.type);
        options.utf8 = c.utf8;
        TerminalDevice device(options, signals, clock, nullptr);
        Console con(device);
        con.setBackground(kBlue);
        con.moveCursor(3, 4);
        con.setTextColour(c.colour);
        con.writeChar(glyph::kBlock);
        con.writeChar(glyph::kBlock);
        con.writeAt(6, 4, c.colour, "AB");
        con.delay(0);
        const TerminalScreen& screen = pty.screen();
        for (int column : {3, 4}) {
            const ScreenCell block = screen.cell(column, 4);
            if (c.utf8) {
                EXPECT_EQ(block.ch, "█");
                EXPECT_EQ(block.fg, ansiIndexOf(c.colour));
            } else {
                EXPECT_EQ(block.ch, " ");
                EXPECT_TRUE(block.reverse);
                EXPECT_EQ(block.bg, ansiIndexOf(c.colour)) << "the block's colour";
                EXPECT_FALSE(block.bold);
            }
        }
        const ScreenCell text = screen.cell(6, 4);
        EXPECT_EQ(text.ch, "A");
        EXPECT_EQ(text.bg, ansiIndexOf(kBlue));
        EXPECT_FALSE(text.reverse);
        if (std::string(c.type) != "xterm-256color") {
            EXPECT_EQ(text.fg, ansiIndexOf(c.colour) & 7);
            EXPECT_EQ(text.bold, (c.colour & 8) != 0);
        }
    }
}

// The RGB that xterm shows for a colour of its 256 beyond the sixteen.
long xtermRgb(int index) {
    if (index >= 232) {
        long v = 8 + 10 * (index - 232);
        return v << 16 | v << 8 | v;
    }
    static const long kLevels[6] = {0, 95, 135, 175, 215, 255};
    int i = index - 16;
    return kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
}

long channelGap(long a, long b) {
    long gap = 0;
    for (int shift : {16, 8, 0}) gap = std::max(gap, std::labs(((a >> shift) & 255) - ((b >> shift) & 255)));
    return gap;
}

TEST(TerminalDevices, AnotherPaletteIsSentAsRgbWhereTheTerminalTakesIt) {
    struct Case {
        const char* type;
        const char* colourTerm;  // null: unset
        const Palette* palette;
        const char* what;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, nullptr, "no palette: the terminal's own"},
        {"xterm-256color", nullptr, &kSafePalette, "256 colours: the nearest beyond the sixteen"},
        {"xterm-256color", "truecolor", &kSafePalette, "true colour: the RGB itself"},
        {"xterm", nullptr, &kSafePalette, "8 colours: the terminal's own"},
    };
    SignalWatcher signals;
    GameClock clock;
    const char* before = std::getenv("COLORTERM");
    const std::string saved = before ? before : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.colourTerm) {
            setenv("COLORTERM", c.colourTerm, 1);
        } else {
            unsetenv("COLORTERM");
        }
        Pty pty;
        TerminalOptions options = pty.options(c.type);
        options.palette = c.palette;
        TerminalDevice device(options, signals, clock, nullptr);
        Console con(device);
        con.setBackground(kBlue);
        con.writeAt(3, 4, kGreen, "SAFE");
        con.delay(0);
        const ScreenCell cell = pty.screen().cell(3, 4);
        const long green = static_cast<long>(c.palette ? (*c.palette)[kGreen] : 0);
        const long blue = static_cast<long>(c.palette ? (*c.palette)[kBlue] : 0);
        if (c.palette == nullptr || std::string(c.type) == "xterm") {
            EXPECT_EQ(cell.fg, ansiIndexOf(kGreen));
            EXPECT_EQ(cell.bg, ansiIndexOf(kBlue));
        } else if (c.colourTerm) {
            EXPECT_EQ(cell.fgRgb, green);
            EXPECT_EQ(cell.bgRgb, blue);
        } else {
            ASSERT_GE(cell.fg, 16);
            ASSERT_GE(cell.bg, 16);
            EXPECT_LE(channelGap(xtermRgb(cell.fg), green), 30) << cell.fg;
            EXPECT_LE(channelGap(xtermRgb(cell.bg), blue), 30) << cell.bg;
        }
    }
    if (before) {
        setenv("COLORTERM", saved.c_str(), 1);
    } else {
        unsetenv("COLORTERM");
    }
}

// The pace trace of a terminal device (TerminalOptions::paceTrace), with
// when each byte written reaches the player on a line of `rate` bytes a
// second: arrival[i] is when byte i arrives, written[i] when the game wrote
// it (microseconds), and pauses[k] how many bytes came before the k-th
// pause.
struct TracedLine {
    std::vector<double> arrival;
    std::vector<double> written;
    std::vector<std::size_t> pauses;
    std::vector<std::size_t> writes;  // where each write (not filler) starts
};

TracedLine traceOnALine(int trace, double rate) {
    TracedLine line;
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    lseek(trace, 0, SEEK_SET);
    while ((n = read(trace, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    std::istringstream in(text);
    char what = 0;
    double us = 0;
    std::size_t offset = 0;
    long long value = 0;
    double freeAt = 0;
    while (in >> what >> us >> offset >> value) {
        if (what == 'p') line.pauses.push_back(offset);
        if (what == 'w') line.writes.push_back(offset);
        if (what != 'w' && what != 'f') continue;
        const double start = std::max(freeAt, us);
        for (long long k = 1; k <= value; ++k) {
            line.arrival.push_back(start + static_cast<double>(k) * 1e6 / rate);
            line.written.push_back(us);
        }
        freeAt = line.arrival.back();
    }
    return line;
}

// On a slow link a pause goes down the line as filler that the terminal
// shows nothing for, so the line itself keeps the pause: the frame after
// it reaches the player the whole delay after the frame before, however
// late the game wrote that frame (here it drew for a while first), and to
// the byte when the game woke in time to write the next frame behind the
// filler. The game waits out the filler, less the few milliseconds it
// takes to write that frame.
TEST(TerminalDevices, OnASlowLinkEachPauseGoesDownTheLineAsItsWholeDelayOfFiller) {
    constexpr double kRate = 10000;
    SignalWatcher signals;
    GameClock clock;
    Pty pty;
    TerminalOptions options = pty.options();
    options.linkBytesPerSecond = kRate;
    char name[] = "/tmp/nebula-pace-trace-XXXXXX";
    const int trace = mkstemp(name);
    ASSERT_GE(trace, 0);
    unlink(name);
    options.paceTrace = trace;
    {
        TerminalDevice device(options, signals, clock, nullptr);
        Console con(device);
        con.writeAt(1, 1, kYellow, "A");
        con.delay(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        con.writeAt(2, 1, kYellow, "B");
        const auto late = SteadyClock::now();
        con.delay(20);  // writes the frame, then pauses
        EXPECT_GE(SteadyClock::now() - late, std::chrono::milliseconds(12))
            << "the game ran ahead of the line";
        con.writeAt(3, 1, kYellow, "C");
        con.delay(1);
        EXPECT_EQ(pty.screen().textAt(1, 1, 3), "ABC");
    }
    const std::string& bytes = pty.painted();
    const TracedLine line = traceOnALine(trace, kRate);
    close(trace);
    ASSERT_GE(line.arrival.size(), bytes.size());  // and what it wrote as it ended
    const double byteUs = 1e6 / kRate;
    struct Step {
        char letter;
        int delayMs;
    };
    for (const Step& step : {Step{'A', 5}, Step{'B', 20}}) {
        SCOPED_TRACE(std::string(1, step.letter) + "'s pause of " + std::to_string(step.delayMs) + " ms");
        // The frame before ends where its pause begins; the next begins with
        // the next write.
        const std::size_t letter = bytes.find(step.letter);
        ASSERT_NE(letter, std::string::npos);
        const auto pause = std::upper_bound(line.pauses.begin(), line.pauses.end(), letter);
        ASSERT_NE(pause, line.pauses.end());
        const auto next = std::lower_bound(line.writes.begin(), line.writes.end(), *pause);
        ASSERT_NE(next, line.writes.end());
        const std::size_t last = *pause - 1;
        const std::size_t first = *next;
        EXPECT_EQ(std::count(bytes.begin() + static_cast<long>(last) + 1,
                             bytes.begin() + static_cast<long>(first), '\0'),
                  static_cast<long>(first - last - 1))
            << "only filler between the frames";
        // Only a game held up for the whole pause would send no filler.
        if (step.delayMs >= 20) {
            EXPECT_GT(first, last + 1) << "no filler";
        }
        const double gapUs = line.arrival[first] - byteUs - line.arrival[last];
        EXPECT_GE(gapUs, step.delayMs * 1000.0 - byteUs);
        // Written before the filler had gone, the frame follows it to the
        // byte; written later (the machine held the game up), it is late.
        if (first > last + 1 && line.written[first] < line.arrival[first - 1]) {
            EXPECT_LE(gapUs, step.delayMs * 1000.0 + byteUs);
        }
    }
}

}  // namespace
}  // namespace nebula::e2e
