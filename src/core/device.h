// What the console plays on: a screen that shows the cells, a keyboard, a
// clock and a speaker. The console keeps the cells and every text
// operation; a device only brings them to the player and his keys back.
//
// Devices: the terminal and the window (src/terminal, src/window), the
// headless one of the tests. A wrapper adds one thing (a recorder, a speed) to whatever
// device it is given, without knowing which one that is.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "core/cell.h"

namespace nebula {

// Thrown by a read when no more input can ever come: the terminal went away,
// a signal asked us to stop, or a test script ran out of keys.
class InputClosed : public std::runtime_error {
public:
    explicit InputClosed(const std::string& why, int exitStatus = 1)
        : std::runtime_error(why), status(exitStatus) {}
    int status;
};

// A run of cells on one row of the screen, 1-based as the console's.
struct CellRun {
    int row = 1;
    int column = 1;
    int length = 0;
    bool operator==(const CellRun&) const = default;
};

// What the game waits for: one key (the command menu, a key read) or a
// typed line (every prompt).
enum class Read { key, line };

class Device {
public:
    virtual ~Device() = default;
    // Brings the real screen up to date with the cells. The cursor is where
    // the next character goes (1-based).
    virtual void present(const Screen& cells, int cursorColumn, int cursorRow) = 0;
    // Blocks until a key comes. Throws InputClosed when input has ended.
    virtual KeyPress nextKey(Read what) = 0;
    // The console is about to present its cells and then wait for `what`:
    // a device that shows the cursor while a line is typed may show it with
    // that frame instead of after it.
    virtual void willRead(Read what) { (void)what; }
    // Lets `milliseconds` of game time pass.
    virtual void pause(int milliseconds) = 0;
    // The speaker sounds `hertz` from now on, replacing any other tone;
    // 0 silences it. Never below 19 otherwise.
    virtual void setTone(int hertz) = 0;
    // A pause of `milliseconds` that a key cuts short: the key, or no value
    // when the time passed without one. For whoever steers a device from
    // outside the game (a replay); the game itself never calls it.
    virtual std::optional<KeyPress> keyWithin(int milliseconds) {
        pause(milliseconds);
        return std::nullopt;
    }

    // Where a game played from several terminals learns whose screen this
    // is. `players` gives the number of human players once it is known (new
    // game or loaded one); `turn` says that player's own screen begins (a
    // turn, or his name typed at setup), and `turn(0)` that the screens are
    // everyone's again. A device with one screen ignores both.
    virtual void players(int count) { (void)count; }
    virtual void turn(int player) { (void)player; }
    // Which cells of the picture being drawn are player p's own (his
    // planets and totals in his standings), so that a device that shows
    // his screens to others keeps them from their eyes. Each call replaces
    // the one before; `player` 0 says nothing on the screen is anyone's own
    // any more. A device with one screen ignores it.
    virtual void ownCells(int player, std::span<const CellRun> runs) {
        (void)player;
        (void)runs;
    }
    // False for a device that shows nothing to anyone (a check of a
    // recording): the console then keeps only what the game reads back from
    // it, the cursor and the colours, and presents nothing. Asked once, when
    // the console is built on the device.
    virtual bool wantsPicture() const { return true; }
};

// Forwards everything to another device; a wrapper overrides what it adds.
class DeviceWrapper : public Device {
public:
    explicit DeviceWrapper(Device& inner) : inner_(&inner) {}
    void present(const Screen& cells, int cursorColumn, int cursorRow) override {
        inner_->present(cells, cursorColumn, cursorRow);
    }
    KeyPress nextKey(Read what) override { return inner_->nextKey(what); }
    void willRead(Read what) override { inner_->willRead(what); }
    void pause(int milliseconds) override { inner_->pause(milliseconds); }
    void setTone(int hertz) override { inner_->setTone(hertz); }
    std::optional<KeyPress> keyWithin(int milliseconds) override { return inner_->keyWithin(milliseconds); }
    void players(int count) override { inner_->players(count); }
    void turn(int player) override { inner_->turn(player); }
    void ownCells(int player, std::span<const CellRun> runs) override { inner_->ownCells(player, runs); }
    bool wantsPicture() const override { return inner_->wantsPicture(); }

protected:
    Device& inner() { return *inner_; }

private:
    Device* inner_;
};

}  // namespace nebula
