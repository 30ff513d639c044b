// The console's device on a real terminal, given by its file descriptors:
// frames are painted from the cells with the terminal's own capabilities
// (terminfo), keys are read as raw bytes and turned into PC keys by
// KeyParser. Several can live in one process, one per terminal.
#pragma once

#include <poll.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/palette.h"
#include "sound/speaker.h"
#include "system/signal_watcher.h"

namespace nebula {

struct TerminalOptions {
    int input = 0;   // read keys from here
    int output = 1;  // paint here; both must be a terminal
    // The terminal's type and whether it speaks UTF-8; empty `type` takes
    // $TERM.
    std::string type;
    bool utf8 = true;
    // A terminal too small for the game: false shows the message and goes
    // on (another terminal of the game must not wait for it); true waits
    // there until the terminal is large enough.
    bool waitWhileTooSmall = true;
    // 0: output waits for the terminal to take it (the player's own).
    // Otherwise output never waits (a seat at a table): at most about this
    // many bytes are kept for a terminal that does not read, and past that
    // it is sent its whole screen once it has taken them.
    std::size_t outputLimit = 0;
    // The game's own colours (core/palette.h), sent as RGB where the
    // terminal takes 256 colours or true colour; null, or a terminal of 8
    // or 16 colours, keeps the terminal's own.
    const Palette* palette = nullptr;
    // Erased cells may not take the background asked for (the terminal is
    // inside GNU screen): blanks are written instead. The player's own
    // terminal ($TERM) finds that out itself from STY.
    bool untrustedErase = false;
    // At the start, ask the terminal how wide it draws the characters of
    // ambiguous width (boxes, shades, blocks), and use their narrow forms
    // where it draws them two columns wide. Only where a UTF-8 terminal
    // answers at once: the answer is waited for a moment.
    bool probeWidth = false;
    // The link to the player in bytes per second, as he tells it; 0 reads
    // the line's speed (link_pace.h).
    double linkBytesPerSecond = 0;
    // Where each write, pause and wait for a key is noted with its time and
    // the bytes written before it, for the benchmarks that time what the
    // player receives; -1: nowhere.
    int paceTrace = -1;
};

// Descriptors to watch beside a terminal's own input while it waits for a
// key: the other terminals of a game and the table where they sit down.
class WaitWatch {
public:
    virtual ~WaitWatch() = default;
    virtual void addDescriptors(std::vector<pollfd>& fds) = 0;
    // Some of them are ready (their revents set); true ends the wait.
    virtual bool handle(const std::vector<pollfd>& fds) = 0;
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
    void willRead(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    // A pause that a key (a replay's steering key) cuts short.
    std::optional<KeyPress> keyWithin(int milliseconds) override;

    // Gives the terminal back as it was, and takes it again.
    void leave();
    void enter();

    // nextKey that also watches `watch`; no value when the watch ended the
    // wait. Throws InputClosed when the terminal went away.
    std::optional<KeyPress> waitKey(WaitWatch* watch, Read what = Read::key);
    // pause that also watches `watch`, to its end.
    void pauseWatching(int milliseconds, WaitWatch* watch);
    int inputDescriptor() const;
    // Reads and drops whatever was typed, and every key not taken yet.
    // False when the terminal went away.
    bool dropInput();
    void ringBell();
    // The terminal may have changed size: measure it again and repaint.
    void sizeChanged();

    // With an outputLimit: whether output waits for the terminal, since
    // when it has been behind (dropping frames), and writing what waits,
    // with the whole screen once it has caught up. False when the terminal
    // went away.
    int outputDescriptor() const;
    bool outputWaiting() const;
    std::optional<SteadyClock::time_point> behindSince() const;
    bool writeWaiting();

private:
    // waitKey, and with a deadline, no value once it has passed.
    std::optional<KeyPress> waitKeyUntil(WaitWatch* watch, Read what,
                                         std::optional<SteadyClock::time_point> deadline);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Leaves the full-screen mode and resets the colours and the cursor of a
// terminal that another process took and never gave back.
void resetTerminalScreen(int output);

// True when the process's locale (LC_CTYPE) encodes in UTF-8.
bool localeIsUtf8();

}  // namespace nebula
