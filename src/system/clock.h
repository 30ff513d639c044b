// Real time for the devices that keep it (the terminal and the window):
// the game's own clock, and our own blink for screens that cannot blink.
#pragma once

#include <chrono>
#include <initializer_list>

namespace nebula {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds from now until `t`, 0 when it has passed.
int millisecondsUntil(SteadyClock::time_point t);

// The game's clock. A run of pauses keeps its rhythm even when drawing
// takes a little time: each pause ends exactly its length after the end of
// the one before. A key read brings the clock back to now.
class GameClock {
public:
    // Game time now; far behind (the player was thinking) it starts again
    // from now.
    SteadyClock::time_point now();
    // Moves game time on by `milliseconds`; returns when that pause ends.
    SteadyClock::time_point advance(int milliseconds);
    // As advance, but the pause starts no earlier than `start` (the moment
    // the last frame has reached the player).
    SteadyClock::time_point advanceFrom(SteadyClock::time_point start, int milliseconds);
    // A key came: game time is real time again.
    void keyTaken() { deadline_ = SteadyClock::now(); }
    // now() in milliseconds on steady_clock since its epoch.
    long long nowMs();

private:
    SteadyClock::time_point deadline_ = SteadyClock::now();
};

// Our own blink where the screen cannot blink: half a second on, half off,
// while the game waits with something blinking on the screen.
class Blinker {
public:
    static constexpr int kHalfPeriodMs = 500;
    // A wait begins; `anything` says whether any cell blinks.
    void startWait(bool anything);
    bool active() const { return active_; }
    // Blinking cells show their character in this half.
    bool on() const { return on_; }
    int millisecondsToToggle() const { return active_ ? millisecondsUntil(next_) : -1; }
    // Toggles when the half has passed; true when the picture must change.
    bool toggleIfDue();
    // The wait ended: blinking cells show again. True when that changes
    // the picture.
    bool endWait();

private:
    bool active_ = false;
    bool on_ = true;
    SteadyClock::time_point next_{};
};

// The earliest of several timeouts in milliseconds, -1 meaning none.
int earliestTimeout(std::initializer_list<int> timeouts);

}  // namespace nebula
