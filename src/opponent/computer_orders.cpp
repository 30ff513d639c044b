// Placeholder until this subsystem is built.
#include "opponent/opponent.h"

namespace nebula {

void computerOrders(Game&) {}
void thinkingStep(Game&) {}

}  // namespace nebula
