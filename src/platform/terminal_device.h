// The console's device on a real terminal, given by its file descriptors:
// frames are painted from the cells with the terminal's own capabilities
// (terminfo), keys are read as raw bytes and turned into PC keys by
// KeyParser. Several can live in one process, one per terminal.
#pragma once

#include <memory>
#include <string>

#include "core/device.h"
#include "platform/pacing.h"
#include "platform/signal_watcher.h"

namespace nebula {

struct TerminalOptions {
    int input = 0;   // read keys from here
    int output = 1;  // paint here; both must be a terminal
    // The terminal's type and whether it speaks UTF-8; empty `type` takes
    // $TERM.
    std::string type;
    bool utf8 = true;
};

class TerminalDevice final : public Device {
public:
    // Takes over the terminal; throws std::runtime_error when it cannot.
    // `speaker` may be null: this terminal plays no sound.
    TerminalDevice(const TerminalOptions& options, SignalWatcher& signals, GameClock& clock,
                   Speaker* speaker);
    ~TerminalDevice() override;
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;

    // Gives the terminal back as it was, and takes it again.
    void leave();
    void enter();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when the process's locale (LC_CTYPE) encodes in UTF-8.
bool localeIsUtf8();

}  // namespace nebula
