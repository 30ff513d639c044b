// Saving a game in four files and loading it again.
#pragma once

#include "core/game.h"

namespace nebula {

void askLoadSavedGame(Game& g);
void loadGame(Game& g);
void saveFileExists(Game& g);
void saveGame(Game& g);
// Puts back the old files of any save in the save folder that was stopped
// half-way, so every name in the folder holds a whole game.
void recoverSavedGames(Game& g);

}  // namespace nebula
