// A new game: the title, the setup and the galaxy.
#pragma once

#include "core/game.h"

namespace nebula {

void titleSequence(Game& g);
void newGameSetup(Game& g);
void generateGalaxy(Game& g);

}  // namespace nebula
