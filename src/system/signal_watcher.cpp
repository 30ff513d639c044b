#include "system/signal_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "core/console.h"

namespace nebula {

namespace {

// A signal handler can reach only what is static: the one record of the
// signals that came, and the descriptor to write to. Only the watcher
// sets and reads them.
std::atomic<int> stopSignalSeen{0};
std::atomic<unsigned> resizeCount{0};
std::atomic<unsigned> resumeCount{0};
std::atomic<bool> suspendAsked{false};
std::atomic<int> wakeWrite{-1};

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction previous[sizeof kWatched / sizeof kWatched[0]];

// Every other signal whose default action ends the process: the terminals
// are given back first. With the watched ones above, SIGPIPE and SIGXFSZ
// (ignored, so that a write fails with an error the game reports instead)
// and SIGKILL (which nothing can catch), this is all of them.
constexpr int kFatal[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP, SIGSYS, SIGUSR1,
                          SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM, SIGIO,   SIGPWR, SIGSTKFLT};
struct sigaction previousFatal[NSIG];  // by signal number

// Calls `f` with each fatal signal: the list above and the real-time
// signals, whose range is known only at run time.
template <typename F>
void forEachFatalSignal(F f) {
    for (int sig : kFatal) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// One terminal's way back, prepared while the terminal is taken.
struct EmergencyRestore {
    std::size_t length = 0;
    termios modes{};
    int output = -1;
    int terminal = -1;
    std::atomic<bool> active{false};
    bool haveModes = false;
    char bytes[256]{};
};
EmergencyRestore restores[8];

void onSignal(int sig) {
    int saved = errno;
    switch (sig) {
        case SIGWINCH:
            ++resizeCount;
            break;
        case SIGCONT:
            ++resumeCount;
            break;
        case SIGTSTP:
            suspendAsked = true;
            break;
        default:
            stopSignalSeen = sig;
    }
    if (int fd = wakeWrite.load(); fd >= 0) {
        char c = 0;
        [[maybe_unused]] auto n = ::write(fd, &c, 1);
    }
    errno = saved;
}

void onFatalSignal(int sig) {
    for (EmergencyRestore& r : restores) {
        if (!r.active.load()) continue;
        std::size_t done = 0;
        while (done < r.length) {
            ssize_t n = ::write(r.output, r.bytes + done, r.length - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (r.haveModes) tcsetattr(r.terminal, TCSANOW, &r.modes);
    }
    // Then the signal's own course: the default action, as if never caught.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

SignalWatcher::SignalWatcher() {
    if (wakeWrite.load() >= 0) throw std::logic_error("one signal watcher per process");
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    stopSignalSeen = 0;
    wakeWrite = wakeWrite_.get();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &action, &previous[i]);
    struct sigaction fatal {};
    fatal.sa_handler = onFatalSignal;
    sigfillset(&fatal.sa_mask);
    forEachFatalSignal([&](int sig) { sigaction(sig, &fatal, &previousFatal[sig]); });
    signal(SIGPIPE, SIG_IGN);
    // A file over the size limit (ulimit -f) is then a write that fails with
    // EFBIG: a save or a recording says the disk is full, the game plays on.
    signal(SIGXFSZ, SIG_IGN);
}

SignalWatcher::~SignalWatcher() {
    for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &previous[i], nullptr);
    forEachFatalSignal([](int sig) { sigaction(sig, &previousFatal[sig], nullptr); });
    for (EmergencyRestore& r : restores) r.active = false;
    // The handler lets go of the pipe before its ends are closed.
    wakeWrite = -1;
}

void SignalWatcher::drain() const {
    char buf[64];
    while (::read(wakeRead_.get(), buf, sizeof buf) > 0) {
    }
}

int SignalWatcher::stopSignal() const { return stopSignalSeen.load(); }

void SignalWatcher::throwIfStopped() const {
    if (int sig = stopSignal()) {
        throw InputClosed(sig == SIGHUP ? "the terminal went away" : "stopped by a signal", 128 + sig);
    }
}

unsigned SignalWatcher::resizes() const { return resizeCount.load(); }
unsigned SignalWatcher::resumes() const { return resumeCount.load(); }

int SignalWatcher::addSuspendHooks(std::function<void()> leave, std::function<void()> enter) {
    hooks_.push_back({nextId_, std::move(leave), std::move(enter)});
    return nextId_++;
}

void SignalWatcher::removeSuspendHooks(int id) {
    std::erase_if(hooks_, [id](const Hooks& h) { return h.id == id; });
}

void SignalWatcher::suspendIfAsked() {
    if (!suspendAsked.exchange(false)) return;
    for (auto& h : hooks_) h.leave();
    // Stop as Ctrl-Z would have: the default action, then our handler again.
    struct sigaction ours {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGTSTP, &byDefault, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    for (auto& h : hooks_) h.enter();
}

}  // namespace nebula

namespace nebula {

int SignalWatcher::addEmergencyRestore(int output, std::string_view bytes, int terminal,
                                       const termios* modes) {
    for (std::size_t i = 0; i < std::size(restores); ++i) {
        EmergencyRestore& r = restores[i];
        if (r.active.load()) continue;
        r.output = output;
        r.terminal = terminal;
        r.haveModes = modes != nullptr;
        if (modes) r.modes = *modes;
        r.length = std::min(bytes.size(), sizeof r.bytes);
        std::copy_n(bytes.data(), r.length, r.bytes);
        r.active = true;
        return static_cast<int>(i);
    }
    return -1;
}

void SignalWatcher::removeEmergencyRestore(int id) {
    if (id >= 0 && static_cast<std::size_t>(id) < std::size(restores)) restores[id].active = false;
}

}  // namespace nebula
