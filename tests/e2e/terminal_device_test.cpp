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
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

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

private:
    void readUntilStopped() {
        while (!stop_) {
            pollfd fd{master_, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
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

}  // namespace
}  // namespace nebula::e2e
