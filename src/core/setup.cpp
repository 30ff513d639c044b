// Placeholder until this subsystem is built.
#include "core/new_game.h"

namespace nebula {

void newGameSetup(Game& g) {
    g.state.humanCount = 1;
    g.state.year = 2000;
    g.state.finalYear = 2050;
    generateGalaxy(g);
}

}  // namespace nebula
