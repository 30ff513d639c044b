// F7, the ship logs: the last ship count sighted on every planet, shared by
// all human players.
#include "commands/commands.h"
#include "core/panel.h"

namespace nebula {

void showShipLogs(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    con.setTextColour(0);
    blankPanelRows(con, 1, 24, 0);
    con.setTextColour(15);
    con.setBackground(5);
    writeBlanksAt(con, 1, 1, kPanelWidth - 1);
    con.endLine();
    con.moveCursor(5, 1);
    con.write("─═SHIP LOGS FOR ");
    con.writeInt(s.year);
    con.write(" A.D.═─");
    con.endLine();
    con.setBackground(0);

    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        const ShipSighting& seen = s.shipLog[static_cast<std::size_t>(i)];
        if (i <= 13) {
            con.moveCursor(1, i + 2);
        } else {
            con.moveCursor(21, i - 11);
        }
        con.setTextColour(p.destroyed() ? 15 : sideColour(p.owner));
        con.setBackground(0);
        con.writeChar(static_cast<std::uint8_t>(p.letter));
        con.write("= ");
        if (seen.seenShips == kNeverSeen) {
            con.write("????");
        } else if (seen.seenShips == kNovaSeen) {
            con.write("NOVA");
        } else {
            con.writeInt(seen.seenShips, 4);
        }
        con.write(" (YR ");
        con.writeInt(seen.seenYear);
        con.write(")");
        con.endLine();
        g.beep(200, 20);
        con.delay(30);
    }

    con.setBackground(0);
    promptAndWaitForEnter(con, 13, 24);
}

}  // namespace nebula
