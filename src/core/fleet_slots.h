// Upkeep of a planet's fleet slots, shared by the turn's commands, the
// computer's orders and the year's update.
#pragma once

#include "core/game_state.h"

namespace nebula {

// Frees the slots of arrived and lost fleets on every planet, keeping order.
void compactFleetSlots(GameState& s);

}  // namespace nebula
