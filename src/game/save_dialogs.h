// The prompts of saving and loading: the load question at the start, the
// name typed in the command panel, and what a failed load or save says.
// The files themselves are the saved games' store (savegame/save_store.h).
#pragma once

#include "core/game.h"

namespace nebula {

// "LOAD SAVED GAME? (Y/N)": on Y, the name and the load.
void askLoadSavedGame(Game& g);
void loadGame(Game& g);
void saveFileExists(Game& g);
// The name in the command panel, then the save.
void saveGame(Game& g);

}  // namespace nebula
