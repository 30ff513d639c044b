// The computer opponent's yearly orders.
#pragma once

#include "core/game.h"

namespace nebula {

void computerOrders(Game& g);
void thinkingStep(Game& g);

}  // namespace nebula
