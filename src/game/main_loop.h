// The program itself: start-up, the years, the end.
#pragma once

#include "core/game.h"

namespace nebula {

// How a game ended: an end test held after a year, or a player quit.
enum class GameEnd { endTest, quit };

// Runs a whole game from the title to the final standings.
GameEnd runGame(Game& g);

// The two beeps that open a human turn.
void turnSignal(Game& g);

// True when one of the three end tests holds after a year: the last year
// has been played, or the humans or the computer hold every planet left.
bool gameIsOver(const GameState& s);

}  // namespace nebula
