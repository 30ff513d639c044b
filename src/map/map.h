// The galaxy map views and the travel time between planets.
#pragma once

#include "core/game.h"

namespace nebula {

void showPlayerMap(Game& g);
void showOwnerMap(Game& g);
void showYearEndMap(Game& g);
// The click and 25 ms that follow each letter of a map view.
void mapTick(Game& g);

// Reads travelDx and travelDy, writes travelDistSq and travelYears.
void computeTravelTime(GameState& s);
// Sets travelDx and travelDy from two planets, runs computeTravelTime and
// returns travelYears.
int travelTimeBetween(GameState& s, int fromPlanet, int toPlanet);

}  // namespace nebula
