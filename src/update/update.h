// What happens between two years.
#pragma once

#include "core/fleet_slots.h"
#include "core/game.h"

namespace nebula {

void galacticUpdate(Game& g);
void landFleet(Game& g, int p, int k);
// Expects a slot with ships of another side than the planet's owner; the slot is empty on return.
void fightBattle(Game& g, int p, int k);
void showBattleStatus(Game& g, int p, int k);
void defenderVolley(Game& g, int p, int k);
void attackerVolley(Game& g, int p, int k);
void blackHole(Game& g, int p, int k);
void photonStorm(Game& g, int p);
void nova(Game& g, int p);

// Screen pieces of the year's reports.
void clearPanel(Game& g);
void wipePanelWithTones(Game& g);
void drawStarfield(Game& g);
void flashPlanet(Game& g, int p);
void drawPlanetPicture(Game& g, int p);
// Leaves the planet's letter blinking on the map until restorePlanetGlyph redraws it, or nova
// burns it out.
void openEventScreen(Game& g, int p);
void restorePlanetGlyph(Game& g, int p);

}  // namespace nebula
