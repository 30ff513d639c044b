// The link to the player's terminal, as fast as it carries bytes: where the
// game's output is on its way, so that a pause starts only once its frame
// has reached the player and each frame stays on his screen for its delay,
// however slow the link.
//
// The rate comes from the player (--link, the link setting) or from the
// line's speed when the kernel knows a real one. Every terminal without a
// line of its own (a pseudo-terminal, behind SSH or not, and the console)
// claims 38400 bits/s: that speed says nothing.
#pragma once

#include <chrono>

#include "system/clock.h"

namespace nebula {

// The line speed every terminal without a line claims, bits per second.
constexpr unsigned kUnknownLineBits = 38400;

// Bytes per second of the link: `told` (the player's, 0 when not told)
// wins; else the line's speed in bits per second (`lineBits`, 0 when not
// read), 10 bits a byte (a start bit, eight, a stop bit), unless it is the
// speed that says nothing. 0: as fast as anything the game writes.
double linkBytesPerSecond(double told, unsigned lineBits);

class LinePace {
public:
    explicit LinePace(double bytesPerSecond = 0) : rate_(bytesPerSecond) {}
    double bytesPerSecond() const { return rate_; }
    bool slow() const { return rate_ > 0; }

    // `bytes` were handed to the terminal at `now`: they leave after what
    // is still on its way, one after the other at the link's rate.
    void wrote(std::size_t bytes, SteadyClock::time_point now);
    // When the player has had everything written so far: a moment past
    // when it has all arrived (long past on a link without a rate), so
    // that a pause that starts then keeps the game's rhythm. `kernelQueued`
    // is what the kernel still holds at `now` for a line it drives itself
    // (TIOCOUTQ; 0 on a pseudo-terminal), which a stalled line (flow
    // control) may keep longer than the rate says.
    SteadyClock::time_point receivedAt(SteadyClock::time_point now, std::size_t kernelQueued = 0) const;
    // How many filler bytes (NUL, which a terminal shows nothing for) keep
    // the link busy from when it is free (`freeAt`, or `now` if that is
    // past) to `until`: a pause sent down the line as filler is timed by
    // the line itself, so the frame after it reaches the player when the
    // pause ends, however late the game wakes to write it.
    std::size_t fillUntil(SteadyClock::time_point until, SteadyClock::time_point freeAt,
                          SteadyClock::time_point now) const;

private:
    double rate_;
    // When the last byte written so far reaches the player.
    SteadyClock::time_point freeAt_{};
};

}  // namespace nebula
