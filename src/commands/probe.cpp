// Placeholder until this subsystem is built.
#include "commands/commands.h"

namespace nebula {

void planetaryProbe(Game&) {}
void probeHistory(Game&) {}

}  // namespace nebula
