// The command menu of a human turn, its commands and the standings panel.
#pragma once

#include <optional>

#include "commands/menu_keys.h"
#include "core/game.h"

namespace nebula {

// Shows the command menu and takes one key it accepts: runs that key's
// command and gives no value, or gives how the key ends the turn's commands.
std::optional<TurnEnd> commandMenu(Game& g);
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
