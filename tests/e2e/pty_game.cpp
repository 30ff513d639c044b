/*
 * Runs the game binary as the child of a pseudo-terminal and plays the terminal's part for a test.
 * pump() does the reading: bytes from the master side get an arrival time, join the log and are
 * fed to the emulated screen. The waits, settle() and a held-up send() call it repeatedly, so
 * output is taken in only while the test is inside one of these calls. With a byte rate set,
 * pump() also holds reading back to the pace of a serial line.
 */
#include "e2e/pty_game.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "terminal/line_speed.h"

namespace nebula::e2e {

namespace {

long long nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string gameBinary() {
    // The environment variable, even when set but empty, wins over the value built in as the
    // macro.
    if (const char* path = std::getenv("NEBULA_BINARY")) return path;
    return NEBULA_BINARY;
}

PtyGame::PtyGame(std::vector<std::string> args, PtyOptions options)
    : screen_(options.columns, options.rows), bytesPerSecond_(options.bytesPerSecond) {
    dataHome_ = options.dataHome;
    if (dataHome_.empty()) {
        char dir[] = "/tmp/nebula-e2e-XXXXXX";
        // mkdtemp writes the name into the array itself. Only a directory made here is marked as
        // owned, so the destructor leaves a caller's directory alone.
        if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
        dataHome_ = dir;
        ownDataHome_ = true;
    }

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    std::string binary = gameBinary();
    for (const std::string& a : options.prefix) command_ += a + " ";
    command_ += binary;
    for (const std::string& a : args) command_ += " " + a;
    command_ += "\n" + std::to_string(options.columns) + " x " + std::to_string(options.rows) +
                ", TERM=" + options.term + ", LANG=" + options.lang + ", XDG_DATA_HOME=" + dataHome_;
    for (const std::string& e : options.extraEnv) command_ += ", " + e;
    if (options.bytesPerSecond > 0) command_ += ", " + std::to_string(options.bytesPerSecond) + " bytes/s";
    if (options.fileSizeLimit > 0)
        command_ += ", files up to " + std::to_string(options.fileSizeLimit) + " bytes";
    // The child gets the slave side as stdin, stdout, stderr and controlling terminal, with the
    // window size already set when the game starts.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        setenv("TERM", options.term.c_str(), 1);
        setenv("LANG", options.lang.c_str(), 1);
        setenv("LC_ALL", options.lang.c_str(), 1);
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        // The game's recordings go beside its saves, not into the tester's home.
        setenv("XDG_STATE_HOME", (dataHome_ + "/state").c_str(), 1);
        // Its settings too.
        setenv("XDG_CONFIG_HOME", (dataHome_ + "/config").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // putenv keeps the pointer, not a copy; the strings in options last until execv replaces
        // the process. Coming after the setenv calls, an extra entry can override them.
        for (const std::string& e : options.extraEnv) putenv(const_cast<char*>(e.c_str()));
        if (options.bytesPerSecond > 0 && options.lineSpeedSays)
            setLineBaud(0, static_cast<unsigned>(options.bytesPerSecond) * 10);
        if (options.fileSizeLimit > 0) {
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            // The limit binds only the child and survives execv. _exit leaves without flushing
            // buffers copied from the test process.
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        std::vector<char*> argv;
        // With a prefix, its first word is the program started and the game becomes an argument.
        // execv searches no PATH, so that word must be a path.
        for (std::string& a : options.prefix) argv.push_back(a.data());
        argv.push_back(binary.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Without O_NONBLOCK the read loop in pump() would hang once the terminal is empty, and send()
    // would hang when it is full.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Games started later must not keep this terminal open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyGame::~PtyGame() {
    // Once the status is collected the pid may belong to another process, so it must not be
    // signalled.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    if (master_ >= 0) close(master_);
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (ownDataHome_) std::filesystem::remove_all(dataHome_, ec);
}

void PtyGame::pump(int timeoutMs) {
    if (master_ < 0) return;
    // A slow link reads a byte once the line has room for it: at most this
    // far ahead of the moment its last bit comes down the line.
    constexpr long long kAheadUs = 2000;
    std::size_t allowed = 8192;
    if (bytesPerSecond_ > 0) {
        // With the line free 10000 us from now, this waits 8000 us, or just 2000 us under pump(2),
        // and returns without reading.
        long long waitUs = lineFreeAtUs_ - kAheadUs - nowUs();
        if (waitUs > 0) {
            const long long us = std::min(waitUs, static_cast<long long>(timeoutMs) * 1000);
            timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
            ppoll(nullptr, 0, &ts, nullptr);
            return;
        }
        // A line with bytes still waiting carries them without a break: a
        // relay that woke late takes at once what the line has carried
        // meanwhile, as a serial port's own buffer would have.
        allowed = static_cast<std::size_t>(std::max(1LL, kAheadUs * bytesPerSecond_ / 1000000));
        if (backlog_ > 0) {
            // At 1000 bytes/s with the line free since 50 ms, late is (50000 + 4000) * 1000 /
            // 1000000 = 54 bytes, capped at the backlog.
            const long long late = (nowUs() + 2 * kAheadUs - lineFreeAtUs_) * bytesPerSecond_ / 1000000;
            allowed = static_cast<std::size_t>(std::clamp(late, 1LL, static_cast<long long>(backlog_)));
        }
    }
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return;
    char buf[8192];
    for (;;) {
        ssize_t n = read(master_, buf, std::min(allowed, sizeof buf));
        if (n <= 0) break;
        const long long now = nowUs();
        const auto count = static_cast<std::size_t>(n);
        if (bytesPerSecond_ > 0) {
            // Each byte takes its time on the line, after those before it.
            const long long start = backlog_ > 0 ? lineFreeAtUs_ : std::max(lineFreeAtUs_, now);
            // What is still waiting was there by now, so the line carries
            // it right after these.
            int waiting = 0;
            backlog_ = ioctl(master_, FIONREAD, &waiting) == 0 && waiting > 0
                           ? static_cast<std::size_t>(waiting)
                           : 0;
            // Three bytes at 1000 bytes/s from start 5000 arrive at 6000, 7000 and 8000. Counting
            // each from start keeps rounding errors from adding up.
            for (std::size_t i = 1; i <= count; ++i)
                arrivals_.push_back(start + static_cast<long long>(i) * 1000000 / bytesPerSecond_);
            lineFreeAtUs_ = arrivals_.back();
        } else {
            arrivals_.insert(arrivals_.end(), count, now);
        }
        received_ += count;
        output_.append(buf, count);
        screen_.feed(std::string_view(buf, count));
        // The terminal answers the game's questions, as a real one does.
        if (const std::string answers = screen_.takeAnswers(); !answers.empty()) send(answers);
        if (onOutput) onOutput(std::string_view(buf, count));
        if (bytesPerSecond_ > 0) break;
    }
}

// When the terminal takes no more input, the game may itself be stuck writing, so its output is
// read before the next try.
void PtyGame::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n <= 0) {
            pump(10);
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// With settle, the condition must hold again after the output goes quiet or 300 ms pass; if it no
// longer does, waiting goes on. Without it, a passing state counts at once.
bool PtyGame::waitFor(const std::function<bool()>& ready, int timeoutMs, bool settle) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ready() && !settle) return true;
        if (ready()) {
            // A screen update can arrive in several reads: let the rest of
            // it come in (briefly) before the caller looks at the screen.
            auto quietEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            std::size_t before = received_;
            do {
                before = received_;
                pump(60);
            } while (received_ != before && std::chrono::steady_clock::now() < quietEnd);
            if (ready()) return true;
        }
        // Checked after the condition, so a timeout of 0 still tests it once.
        if (std::chrono::steady_clock::now() >= end) return false;
        pump(20);
    }
}

bool PtyGame::waitForText(std::string_view text, int timeoutMs) {
    return waitFor([&] { return screenHas(text); }, timeoutMs);
}

void PtyGame::settle(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) pump(10);
}

void PtyGame::resize(int columns, int rows) {
    // The emulated screen changes first, so what the game redraws on SIGWINCH lands on the new
    // size.
    screen_.resize(columns, rows);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyGame::hangUp() {
    close(master_);
    // Makes pump() return at once and keeps the destructor from closing the descriptor twice.
    master_ = -1;
}

void PtyGame::signal(int sig) { kill(pid_, sig); }

std::optional<int> PtyGame::waitExit(int timeoutMs) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_) return status_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A death by signal is told as a shell does: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pump(0);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        // Reading on while waiting matters: a game blocked on a full terminal could not exit.
        pump(20);
    }
}

std::string terminalModesOf(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return "unknown";
    std::string out;
    // Flags and control characters go into one string, so two terminals can be compared with ==.
    for (tcflag_t flags : {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag}) {
        out += std::to_string(flags);
        out += ' ';
    }
    for (cc_t c : t.c_cc) {
        out += std::to_string(c);
        out += ' ';
    }
    out.pop_back();
    return out;
}

std::string PtyGame::log() const {
    std::string text = command_ + "\npid " + std::to_string(pid_) + ", ";
    // Only waitExit() sets the status, so a game that has ended reads as running until that is
    // called.
    text += status_ ? "exit status " + std::to_string(*status_) : std::string("still running");
    text += "\nwhat it wrote to its terminal, " + std::to_string(output_.size()) + " bytes:\n";
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : output_) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned value keeps UTF-8 bytes such as 0xE2 from counting as negative, so they
        // pass unchanged. A bell, 7, becomes \x07.
        if (c == '\n' || c == '\t' || byte >= 0x20) {
            text += c;
        } else if (c == '\x1b') {
            text += "\\e";
        } else if (c == '\r') {
            text += "\\r";
        } else {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
    text += "\nthe screen at the end:\n" + screenText();
    return text;
}

std::string PtyGame::terminalModes() const { return terminalModesOf(master_); }

}  // namespace nebula::e2e
