#include "commands/commands.h"
#include "commands/planet_table.h"
#include "core/panel.h"

namespace nebula {

void showInventoryStatus(Game& g) {
    Console& con = g.con;
    const GameState& s = g.state;
    blankPanelRows(con, 1, 18, 5);

    con.moveCursor(1, 1);
    con.setTextColour(15);
    con.setBackground(3);
    con.write("PLT OWNR PRD RMNG │ PLT OWNR PRD RMNG");
    con.endLine();
    con.write("──────────────────┴──────────────────");
    con.endLine();

    // The ships column shows what is left after this turn's orders.
    drawPlanetTable(
        con, s,
        [&s](int i) {
            return s.planet(i).owner == s.currentPlayer ? RowColours{14, s.currentPlayer} : RowColours{0, 0};
        },
        [&s](int i) { return static_cast<long long>(s.planet(i).shipsAvailable); });

    con.moveCursor(1, 17);
    con.setTextColour(15);
    con.setBackground(5);
    con.write("══════════INVENTORY STATUS═══════════");
    con.endLine();

    con.setBackground(5);
    promptAndWaitForEnter(con);
}

}  // namespace nebula
