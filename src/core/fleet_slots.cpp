#include "core/fleet_slots.h"

#include <algorithm>

namespace nebula {

void compactFleetSlots(GameState& s) {
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        // Only slots 1..fleetCount are in use: the slots above it keep stale
        // values from before the last compaction and must not come back.
        int used = std::clamp<int>(p.fleetCount, 0, kFleetSlots);
        int n = 0;
        // A survivor never moves up, so copying in order in place is safe.
        for (int k = 1; k <= used; ++k) {
            if (p.fleetEta[k] >= 0 && p.fleetShips[k] > 0) {
                ++n;
                p.fleetOwner[n] = p.fleetOwner[k];
                p.fleetShips[n] = p.fleetShips[k];
                p.fleetEta[n] = p.fleetEta[k];
            }
        }
        p.fleetCount = static_cast<std::int16_t>(n);
    }
}

}  // namespace nebula
