// The command menu of a human turn, its commands and the standings panel.
#pragma once

#include "core/game.h"

namespace nebula {

void commandMenu(Game& g);
void sendFleet(Game& g);
void planetaryProbe(Game& g);
void probeHistory(Game& g);
void distanceFinder(Game& g);
void showGalacticStarscan(Game& g);
void showInventoryStatus(Game& g);
void showCommandSummary(Game& g);
void showShipLogs(Game& g);
void drawStandingsPanel(Game& g);
void showFinalStandings(Game& g);

}  // namespace nebula
