// Placeholder until this subsystem is built.
#include "savegame/savegame.h"

namespace nebula {

void askLoadSavedGame(Game& g) { g.state.lastKey = 'N'; }
void loadGame(Game&) {}
void saveFileExists(Game&) {}
void saveGame(Game&) {}

}  // namespace nebula
