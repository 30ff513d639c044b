// Placeholder until this subsystem is built.
#include "commands/commands.h"

namespace nebula {

void sendFleet(Game&) {}

}  // namespace nebula
