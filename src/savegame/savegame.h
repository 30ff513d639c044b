// Saving a game in four files and loading it again.
#pragma once

#include "core/game.h"

namespace nebula {

void askLoadSavedGame(Game& g);
void loadGame(Game& g);
void saveFileExists(Game& g);
void saveGame(Game& g);

}  // namespace nebula
