#include <cmath>

#include "map/map.h"

namespace nebula {

void computeTravelTime(GameState& s) {
    // Whole-number arithmetic, so a perfect square has its exact root.
    auto dx = static_cast<long>(std::lround(s.travelDx));
    auto d = 2 * static_cast<long>(std::lround(s.travelDy));
    long distSq = dx * dx + d * d;
    s.travelDistSq = static_cast<double>(distSq);
    // The least n with n * n >= distSq: the floating root, then settled
    // exactly in whole numbers.
    auto n = static_cast<long>(std::sqrt(static_cast<double>(distSq)));
    while (n * n < distSq) ++n;
    while (n > 0 && (n - 1) * (n - 1) >= distSq) --n;
    s.travelYears = static_cast<std::int16_t>(n / 3);
}

int travelTimeBetween(GameState& s, int fromPlanet, int toPlanet) {
    const Planet& a = s.planet(fromPlanet);
    const Planet& b = s.planet(toPlanet);
    s.travelDx = std::abs(a.column - b.column);
    s.travelDy = std::abs(a.row - b.row);
    computeTravelTime(s);
    return s.travelYears;
}

}  // namespace nebula
