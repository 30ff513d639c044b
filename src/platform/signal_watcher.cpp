/*
 * Turns process signals into state that ordinary code can poll. The handler records each signal in
 * static atomics and writes a byte to a pipe, so a wait on the pipe's read end wakes. Callers then
 * drain the pipe, check for a stop signal and carry out a requested suspend outside the handler,
 * where throwing and running hooks are possible.
 */
#include "platform/signal_watcher.h"

#include <fcntl.h>
#include <unistd.h>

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
// Counters, not flags: reading does not clear them, so a caller can compare with the value it saw
// before.
std::atomic<unsigned> resizeCount{0};
std::atomic<unsigned> resumeCount{0};
std::atomic<bool> suspendAsked{false};
std::atomic<int> wakeWrite{-1};

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction previous[sizeof kWatched / sizeof kWatched[0]];

void onSignal(int sig) {
    // The write below may change errno under the code that was interrupted.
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

}  // namespace

SignalWatcher::SignalWatcher() {
    if (wakeWrite.load() >= 0) throw std::logic_error("one signal watcher per process");
    if (pipe(wake_) != 0) throw std::runtime_error("cannot create a pipe");
    for (int fd : wake_) {
        // Non-blocking at both ends: the handler cannot hang on a full pipe, and drain() ends once
        // the pipe is empty.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    stopSignalSeen = 0;
    // Set before the handlers go in, so the first signal already finds the pipe.
    wakeWrite = wake_[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &action, &previous[i]);
    signal(SIGPIPE, SIG_IGN);
}

SignalWatcher::~SignalWatcher() {
    // Handlers go back first, so none writes to a closed descriptor.
    for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &previous[i], nullptr);
    wakeWrite = -1;
    for (int fd : wake_) {
        if (fd >= 0) close(fd);
    }
}

void SignalWatcher::drain() const {
    char buf[64];
    while (::read(wake_[0], buf, sizeof buf) > 0) {
    }
}

int SignalWatcher::stopSignal() const { return stopSignalSeen.load(); }

void SignalWatcher::throwIfStopped() const {
    // The signal stays recorded, so later calls throw again. SIGINT (2) gives code 130.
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
    // Clears the request as it reads it: several before this call cause one stop.
    if (!suspendAsked.exchange(false)) return;
    for (auto& h : hooks_) h.leave();
    // Stop as Ctrl-Z would have: the default action, then our handler again.
    struct sigaction ours {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGTSTP, &byDefault, &ours);
    // Execution stops here and goes on after SIGCONT.
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    for (auto& h : hooks_) h.enter();
}

}  // namespace nebula
