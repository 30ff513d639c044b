// Placeholder until this subsystem is built.
#include "update/update.h"

namespace nebula {

void blackHole(Game&, int, int) {}
void photonStorm(Game&, int) {}
void nova(Game&, int) {}

}  // namespace nebula
