// F6, the command summary: the current player's fleets in flight, 15 to a
// page, with each destination flashed on the map and the total at the end.
#include <string>

#include "commands/commands.h"
#include "core/panel.h"
#include "map/map.h"

namespace nebula {

namespace {

constexpr int kEntriesPerPage = 15;
constexpr int kFirstListRow = 3;

void writeEntry(Game& g, const Planet& dest, int slot, int listRow) {
    Console& con = g.con;
    con.moveCursor(1, listRow);
    con.setTextColour(8);
    con.setBackground(0);
    con.write("DEST: ");
    con.writeChar(static_cast<std::uint8_t>(dest.letter));
    con.write("  SHIPS: ");
    con.writeInt(dest.fleetShips[slot], 4);
    con.write("  ETA: ");
    con.writeInt(dest.fleetEta[slot], 2);
    con.endLine();

    con.moveCursor(dest.column, dest.row);
    con.setTextColour(15);
    con.setBackground(dest.owner == g.state.currentPlayer ? g.state.currentPlayer : 0);
    con.writeChar(static_cast<std::uint8_t>(dest.letter));
}

}  // namespace

void showCommandSummary(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    blankPanelRows(con, 1, 24, 0);
    con.moveCursor(1, 1);
    con.setTextColour(15);
    con.setBackground(5);
    con.write("        ──═COMMAND SUMMARY═──         ");
    con.endLine();
    con.setBackground(0);
    con.moveCursor(1, kFirstListRow);

    int listRow = kFirstListRow;
    int onPage = 0;
    long long total = 0;
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& dest = s.planet(i);
        for (int k = 1; k <= dest.fleetCount; ++k) {
            if (dest.fleetShips[k] <= 0 || dest.fleetOwner[k] != s.currentPlayer) continue;
            writeEntry(g, dest, k, listRow);
            ++listRow;
            con.moveCursor(1, listRow);
            con.setBackground(0);
            g.beep(800, 50);
            total += dest.fleetShips[k];
            if (++onPage == kEntriesPerPage) {
                promptAndWaitForEnter(con, 11, 23, "─══CONTINUES══─");
                blankPanelRows(con, kFirstListRow, 24, 0);
                con.moveCursor(1, kFirstListRow);
                listRow = kFirstListRow;
                onPage = 0;
            }
        }
    }

    con.setTextColour(15);
    con.setBackground(0);
    std::string totalText = std::to_string(total);
    // "─┤" and "├─" are two characters each on the screen.
    int length = static_cast<int>(totalText.size()) + 4;
    con.moveCursor((kPanelWidth - length) / 2, 21);
    con.write("─┤" + totalText + "├─");
    con.endLine();
    promptAndWaitForEnter(con, 11, 23);
    showPlayerMap(g);
}

}  // namespace nebula
