// Placeholder until this subsystem is built.
#include "core/new_game.h"

namespace nebula {

void generateGalaxy(Game& g) {
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = g.state.planet(i);
        p.letter = static_cast<char>(64 + i);
        p.column = static_cast<std::int16_t>(40 + i);
        p.row = static_cast<std::int16_t>(i % 24 + 1);
        // Needs humanCount set beforehand: with 2 humans, planets 1 and 2 go to players 1 and 2,
        // planets 3..26 to the computer.
        p.owner = i <= g.state.humanCount ? static_cast<std::int16_t>(i) : 0;
    }
}

}  // namespace nebula
