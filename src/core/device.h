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
#include <string_view>
#include <vector>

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

// What the console did to the screen's text, step by step as the game did
// it: for a device that tells the game in words (src/lines) rather than
// showing the cells, and for a wrapper that needs the game's own times.
struct TextChange {
    enum class Kind {
        written,   // `text` (code page 437) from (column, row) in `attribute`, all on that row
        typed,     // `text`, a character of a line being read, echoed at (column, row)
        untyped,   // Backspace took back the typed character at (column, row)
        erased,    // row `row` blank from `column` to its end
        cleared,   // the whole screen blank
        scrolled,  // every row one up, the last one blank
        paused,    // the screen stays as it is for `milliseconds` of game time
        message,   // a wrapper's own `text` (code page 437) on the last row; empty when it goes
    };
    Kind kind = Kind::written;
    int column = 1;
    int row = 1;
    std::string_view text;
    std::uint8_t attribute = 0;
    int milliseconds = 0;
    // With `paused`: the screen holds a message that the game takes away
    // after the pause, so the pause must stay long enough to read it.
    bool message = false;
};

// A planet as a map view shows it to the player who looks at it.
struct MapPlanet {
    char letter = 'A';
    int column = 0;  // on the screen
    int row = 0;
    std::optional<int> owner;  // 0 the computer, 1..4 a player; none when the viewer cannot know
    std::string ownerName;     // code page 437
};

// A map of the galaxy being drawn, its planets from the map's first column on.
struct MapView {
    int viewer = 0;       // the player whose map it is; 0 for everyone's
    int firstColumn = 0;  // the map's edge: its rule, then the planets to its right
    std::vector<MapPlanet> planets;
};

// What the colours of a picture mean (a legend): texts in `colour` (0..15)
// between rows `firstRow` and `lastRow` mean `words`.
struct ColourMeaning {
    int colour = 0;
    std::string words;
};
struct Legend {
    int firstRow = 0;
    int lastRow = 0;
    std::vector<ColourMeaning> meanings;  // none: the legend is gone
};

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
    // Player p's name as typed in the game (code page 437): told once he
    // typed it at setup, and for every player of a loaded game, so that a
    // device with several screens can say who plays and not only which seat.
    virtual void named(int player, std::string_view name) {
        (void)player;
        (void)name;
    }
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

    // Where a device that does not show the cells learns what they say:
    // each change the console makes to the screen's text, each map of the
    // galaxy with what its viewer may know, and the meaning of a legend's
    // colours. A device that shows the cells ignores them.
    virtual void textChanged(const TextChange& change) { (void)change; }
    virtual void mapShown(const MapView& map) { (void)map; }
    virtual void legendShown(const Legend& legend) { (void)legend; }
    // A wrapper gave the game's read of `what` a key it had taken before
    // (typed during a pause, with keyWithin): the device learns of the read
    // as if it had made it.
    virtual void answered(Read what, KeyPress key) {
        (void)what;
        (void)key;
    }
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
    void named(int player, std::string_view name) override { inner_->named(player, name); }
    void ownCells(int player, std::span<const CellRun> runs) override { inner_->ownCells(player, runs); }
    bool wantsPicture() const override { return inner_->wantsPicture(); }
    void textChanged(const TextChange& change) override { inner_->textChanged(change); }
    void mapShown(const MapView& map) override { inner_->mapShown(map); }
    void legendShown(const Legend& legend) override { inner_->legendShown(legend); }
    void answered(Read what, KeyPress key) override { inner_->answered(what, key); }

protected:
    Device& inner() { return *inner_; }

private:
    Device* inner_;
};

}  // namespace nebula
