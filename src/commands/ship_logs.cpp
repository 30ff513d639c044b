// F7, the ship logs: the last ship count sighted on every planet, shared by
// all human players.
#include <string>

#include "commands/commands.h"
#include "core/panel.h"
#include "core/text.h"

namespace nebula {

void showShipLogs(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    con.setTextColour(kBlack);
    blankPanelRows(con, 1, 24);
    con.setTextColour(kWhite);
    con.setBackground(kMagenta);
    writeBlanksAt(con, 1, 1, kPanelWidth - 1);
    panelTitle(con, 5, "─═SHIP LOGS FOR " + std::to_string(s.year) + " A.D.═─");

    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        // Two reserved values of seenShips mean there is no count, so they are tested before the
        // number is formatted.
        const ShipSighting& seen = s.shipLog[static_cast<std::size_t>(i)];
        const std::string ships = seen.seenShips == kNeverSeen  ? "????"
                                  : seen.seenShips == kNovaSeen ? "NOVA"
                                                                : formatInt(seen.seenShips, 4);
        const int column = i <= 13 ? 1 : 21;
        // Two columns of 13: planet 13 lands on row 15 of the left one, planet 14 on row 3 of the
        // right one and planet 26 on row 15 again.
        const int row = i <= 13 ? i + 2 : i - 11;
        con.setBackground(kBlack);
        // The colour follows the planet's owner now, while the count and year are those of the
        // last sighting and may be older.
        con.lineAt(column, row, p.destroyed() ? kWhite : sideColour(p.owner),
                   std::string(1, p.letter) + "= " + ships + " (YR " + std::to_string(seen.seenYear) + ")");
        g.beep(200, 20);
        con.delay(30);
    }

    con.setBackground(kBlack);
    promptAndWaitForEnter(con, 13, 24);
}

}  // namespace nebula
