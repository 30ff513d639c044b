// The program itself: start-up, the years, the end.
#pragma once

#include "core/game.h"

namespace nebula {

// Runs a whole game from the title to the final standings.
void runGame(Game& g);

// The two beeps that open a human turn.
void turnSignal(Game& g);

// True when one of the four end tests holds after a year (or a quit).
bool gameIsOver(const GameState& s);

}  // namespace nebula
