/*
 * Paces the game by a deadline that each delay pushes on, and times what falls due during waits.
 */
#include "system/clock.h"

#include <algorithm>

namespace nebula {

int millisecondsUntil(SteadyClock::time_point t) {
    // The cast drops fractions: 0.9 ms left gives 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - SteadyClock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

SteadyClock::time_point GameClock::now() {
    auto real = SteadyClock::now();
    // Up to 100 ms of lateness is kept and made up: 30 ms behind, a 50 ms delay ends 20 ms from
    // now. Beyond that the timeline restarts at the present, even on a mere read.
    if (deadline_ < real - std::chrono::milliseconds(100)) deadline_ = real;
    return deadline_;
}

SteadyClock::time_point GameClock::advance(int milliseconds) {
    deadline_ = now() + std::chrono::milliseconds(milliseconds);
    return deadline_;
}

SteadyClock::time_point GameClock::advanceFrom(SteadyClock::time_point start, int milliseconds) {
    deadline_ = std::max(now(), start) + std::chrono::milliseconds(milliseconds);
    return deadline_;
}

long long GameClock::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

void Blinker::startWait(bool anything) {
    active_ = anything;
    if (active_) next_ = SteadyClock::now() + std::chrono::milliseconds(kHalfPeriodMs);
}

bool Blinker::toggleIfDue() {
    if (!active_ || SteadyClock::now() < next_) return false;
    on_ = !on_;
    // Counted from now, so a late call toggles once, without a burst.
    next_ = SteadyClock::now() + std::chrono::milliseconds(kHalfPeriodMs);
    return true;
}

bool Blinker::endWait() {
    active_ = false;
    if (on_) return false;
    on_ = true;
    return true;
}

int earliestTimeout(std::initializer_list<int> timeouts) {
    int best = -1;
    for (int t : timeouts) {
        // Negative means no timeout; 0 is due at once and wins.
        if (t >= 0 && (best < 0 || t < best)) best = t;
    }
    return best;
}

}  // namespace nebula
