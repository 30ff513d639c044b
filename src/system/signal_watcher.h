// The one place where the process's signals arrive. main owns a watcher;
// the devices poll its wake descriptor beside their input, so a signal
// wakes any wait at once, and ask it what came.
//
// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT ask the game to stop; SIGWINCH says a
// terminal changed size; Ctrl-Z (SIGTSTP) asks to suspend, which the devices
// carry out at their next wait (leave the terminal, stop, come back);
// SIGCONT says the process was resumed.
//
// Every other signal that would end the program at once (a crash, an
// abort, SIGUSR1, the timers, the real-time signals and the like) first
// gives every terminal back: the bytes that leave its full-screen mode and
// its settings are prepared in advance, and the handler only writes them,
// with async-signal-safe calls, before the signal takes its course.
// SIGPIPE and SIGXFSZ are ignored: a closed pipe or a file over its size
// limit is a write that fails, and the game says so.
#pragma once

#include <termios.h>

#include <functional>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"

namespace nebula {

class SignalWatcher {
public:
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Readable whenever a signal has come; drain() empties it.
    int wakeDescriptor() const { return wakeRead_.get(); }
    void drain() const;

    // The signal that asked the game to stop, 0 while none did.
    int stopSignal() const;
    // Throws InputClosed (status 128 + signal) when a signal asked to stop.
    void throwIfStopped() const;
    // Counts that go up at each resize and each resume, so that every
    // device notices each one once.
    unsigned resizes() const;
    unsigned resumes() const;

    // Hooks run around a suspension: `leave` gives the terminal back to
    // the shell, `enter` takes it again. Returns an id for removeSuspendHooks.
    int addSuspendHooks(std::function<void()> leave, std::function<void()> enter);
    void removeSuspendHooks(int id);
    // Carries out a pending Ctrl-Z: leave, stop until continued, enter.
    void suspendIfAsked();

    // What a fatal signal sends to `output` and sets on `terminal` (no
    // settings when `modes` is null). Returns an id for the calls below,
    // -1 when every place is taken.
    int addEmergencyRestore(int output, std::string_view bytes, int terminal, const termios* modes);
    void removeEmergencyRestore(int id);

private:
    struct Hooks {
        int id;
        std::function<void()> leave;
        std::function<void()> enter;
    };
    // The wake pipe: the handler writes a byte into one end, the devices
    // poll the other.
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    std::vector<Hooks> hooks_;
    int nextId_ = 1;
};

}  // namespace nebula
