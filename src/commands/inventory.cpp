// Placeholder until this subsystem is built.
#include "commands/commands.h"

namespace nebula {

void showInventoryStatus(Game&) {}

}  // namespace nebula
