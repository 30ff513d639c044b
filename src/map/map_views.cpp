// Placeholder until this subsystem is built.
#include "map/map.h"

namespace nebula {

void showPlayerMap(Game&) {}
void showOwnerMap(Game&) {}
void showYearEndMap(Game&) {}
void mapTick(Game&) {}

}  // namespace nebula
