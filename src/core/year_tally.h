// What each side held as a year began: the table a game's story is told
// from, at its end screen and from a recording (--stats).
#pragma once

#include <array>
#include <vector>

#include "core/game_state.h"

namespace nebula {

struct SideTally {
    int planets = 0;
    long long production = 0;
    long long shipsOnPlanets = 0;
    long long shipsInFlight = 0;
    long long ships() const { return shipsOnPlanets + shipsInFlight; }
};

struct YearTally {
    int year = 0;
    // Side 0 is the computer, 1 to humanCount the players.
    std::array<SideTally, kMaxHumans + 1> sides{};
};

// The sides as the state has them now, under the state's year.
YearTally tallyYear(const GameState& s);

// Which of a tally's sides count: the computer and the players.
inline int sideCount(const GameState& s) { return s.humanCount + 1; }

}  // namespace nebula
