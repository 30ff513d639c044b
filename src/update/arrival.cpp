// Placeholder until this subsystem is built.
#include "update/update.h"

namespace nebula {

void landFleet(Game&, int, int) {}

}  // namespace nebula
