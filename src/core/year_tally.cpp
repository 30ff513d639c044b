/*
 * Adds up each side's holdings in one pass over the planets: a planet and its ships count for its
 * owner, ships in flight for the fleet's owner, whoever holds the planet whose slots list them.
 */
#include "core/year_tally.h"

#include <algorithm>

namespace nebula {

YearTally tallyYear(const GameState& s) {
    YearTally t;
    t.year = s.year;
    auto side = [&t](int owner) -> SideTally* {
        // Null for an owner outside the table, whose planets and fleets are then left out.
        return owner >= 0 && owner <= kMaxHumans ? &t.sides[static_cast<std::size_t>(owner)] : nullptr;
    };
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (SideTally* owner = side(p.owner)) {
            ++owner->planets;
            owner->production += p.production;
            owner->shipsOnPlanets += p.ships;
        }
        // A destroyed planet's fleets are gone; the slots of the others count.
        if (p.destroyed()) continue;
        // Slots count from 1; the clamp keeps k within them whatever fleetCount holds.
        const int used = std::clamp<int>(p.fleetCount, 0, kFleetSlots);
        for (int k = 1; k <= used; ++k) {
            if (SideTally* sender = side(p.fleetOwner[k]); sender && p.fleetShips[k] > 0)
                sender->shipsInFlight += p.fleetShips[k];
        }
    }
    return t;
}

}  // namespace nebula
