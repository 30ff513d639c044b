/*
 * Fills the panel with the planet table as the current player may see it, his own planets readable
 * and the rest blacked out, then waits for Enter.
 */
#include "commands/commands.h"
#include "commands/planet_table.h"
#include "core/panel.h"

namespace nebula {

void showInventoryStatus(Game& g) {
    Console& con = g.con;
    const GameState& s = g.state;
    blankPanelRows(con, 1, 18, kMagenta);

    con.setBackground(kCyan);
    con.lineAt(1, 1, kWhite, "PLT OWNR PRD RMNG │ PLT OWNR PRD RMNG");
    con.lineAt(1, 2, kWhite, "──────────────────┴──────────────────");

    // The ships column shows what is left after this turn's orders.
    drawPlanetTable(
        con, s,
        [&s](int i) {
            // Black on black still writes the row but keeps another side's figures from being
            // read.
            return s.planet(i).owner == s.currentPlayer ? RowColours{kYellow, s.currentPlayer}
                                                        : RowColours{kBlack, kBlack};
        },
        [&s](int i) { return static_cast<long long>(s.planet(i).shipsAvailable); });

    panelTitle(con, 1, "══════════INVENTORY STATUS═══════════", 17);
    // The table changes the background row by row, so magenta is set again for the prompt.
    con.setBackground(kMagenta);
    promptAndWaitForEnter(con);
}

}  // namespace nebula
