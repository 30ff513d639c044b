// What the seats device needs of the terminal at a seat, the host's own or
// a joined one: present a picture, wait for a key while watching the rest
// of the table, drop what was typed, ring the bell, and keep up with a
// terminal that does not read. TerminalSeat puts a real terminal behind it;
// the tests put headless seats.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/device.h"
#include "seats/table.h"
#include "system/clock.h"
#include "system/signal_watcher.h"
#include "terminal/terminal_device.h"

namespace nebula {

class SeatTerminal {
public:
    virtual ~SeatTerminal() = default;

    virtual void present(const Screen& cells, int cursorColumn, int cursorRow) = 0;
    // Waits for a key, watching `watch` too (its descriptors come after
    // the seat's own first two); no value when the watch ended the wait.
    // Throws InputClosed when the terminal went away.
    virtual std::optional<KeyPress> waitKey(WaitWatch* watch, Read what) = 0;
    // Lets game time pass, watching `watch`; the host's seat keeps the time
    // and the sound.
    virtual void pauseWatching(int milliseconds, WaitWatch* watch) = 0;
    virtual void setTone(int hertz) = 0;

    virtual int inputDescriptor() const = 0;
    // Drops what was typed; false when the terminal went away.
    virtual bool dropInput() = 0;
    virtual void ringBell() = 0;
    // The terminal may have changed size.
    virtual void sizeChanged() = 0;

    // Output that waits for a terminal that does not read: where to watch
    // for room, since when it has been behind (dropping frames), and
    // writing it; false when the terminal went away.
    virtual int outputDescriptor() const = 0;
    virtual bool outputWaiting() const = 0;
    virtual std::optional<SteadyClock::time_point> behindSince() const = 0;
    virtual bool writeWaiting() = 0;

    // Gives the terminal back as it was; false when the terminal did not
    // take what does so (its joiner must).
    virtual bool giveBack() = 0;
    // What the console's text, a map and a legend mean, told on to the
    // seat's device (a terminal shows the cells and ignores them).
    virtual void textChanged(const TextChange& change) { (void)change; }
    virtual void mapShown(const MapView& map) { (void)map; }
    virtual void legendShown(const Legend& legend) { (void)legend; }
};

// Makes the seat of a joined terminal; throws std::exception, whose text
// the joiner is told, when it cannot.
using SeatOpener = std::function<std::unique_ptr<SeatTerminal>(const JoinRequest&)>;

// A seat on a real terminal: the host's own, or a joined one it owns.
class TerminalSeat final : public SeatTerminal {
public:
    explicit TerminalSeat(TerminalDevice& terminal) : terminal_(terminal) {}
    explicit TerminalSeat(std::unique_ptr<TerminalDevice> owned)
        : owned_(std::move(owned)), terminal_(*owned_) {}

    void present(const Screen& cells, int cursorColumn, int cursorRow) override {
        terminal_.present(cells, cursorColumn, cursorRow);
    }
    std::optional<KeyPress> waitKey(WaitWatch* watch, Read what) override {
        return terminal_.waitKey(watch, what);
    }
    void pauseWatching(int milliseconds, WaitWatch* watch) override {
        terminal_.pauseWatching(milliseconds, watch);
    }
    void setTone(int hertz) override { terminal_.setTone(hertz); }
    int inputDescriptor() const override { return terminal_.inputDescriptor(); }
    bool dropInput() override { return terminal_.dropInput(); }
    void ringBell() override { terminal_.ringBell(); }
    void sizeChanged() override { terminal_.sizeChanged(); }
    int outputDescriptor() const override { return terminal_.outputDescriptor(); }
    bool outputWaiting() const override { return terminal_.outputWaiting(); }
    std::optional<SteadyClock::time_point> behindSince() const override { return terminal_.behindSince(); }
    bool writeWaiting() override { return terminal_.writeWaiting(); }
    bool giveBack() override {
        terminal_.leave();
        return !terminal_.outputWaiting();
    }
    void textChanged(const TextChange& change) override { terminal_.textChanged(change); }
    void mapShown(const MapView& map) override { terminal_.mapShown(map); }
    void legendShown(const Legend& legend) override { terminal_.legendShown(legend); }

private:
    std::unique_ptr<TerminalDevice> owned_;
    TerminalDevice& terminal_;
};

// The seat of a joined terminal, on the descriptors it handed over: output
// that never waits (at most `outputLimit` bytes kept), no sound, and a
// terminal too small only says so. It is asked its width as it sits down,
// and told it is inside GNU screen by its joiner.
SeatOpener terminalSeats(SignalWatcher& signals, GameClock& clock, std::size_t outputLimit);

}  // namespace nebula
