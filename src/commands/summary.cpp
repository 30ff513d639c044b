// F6, the command summary: the current player's fleets in flight, 15 to a
// page, with each destination flashed on the map and the total at the end.
#include <string>

#include "commands/commands.h"
#include "core/panel.h"
#include "core/text.h"
#include "map/map.h"

namespace nebula {

namespace {

constexpr int kEntriesPerPage = 15;
constexpr int kFirstListRow = 3;

void writeEntry(Game& g, const Planet& dest, int slot, int listRow) {
    Console& con = g.con;
    const int viewer = g.state.currentPlayer;
    con.setBackground(kBlack);
    con.lineAt(1, listRow, kDarkGrey,
               std::string("DEST: ") + dest.letter + "  SHIPS: " + formatInt(dest.fleetShips[slot], 4) +
                   "  ETA: " + formatInt(dest.fleetEta[slot], 2));

    // The destination lights up on the map, on the viewer's colour if his own.
    con.setBackground(dest.owner == viewer ? playerColour(viewer) : kBlack);
    con.writeAt(dest.column, dest.row, kWhite, std::string(1, dest.letter));
}

}  // namespace

void showCommandSummary(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    blankPanelRows(con, 1, 24);
    panelTitle(con, 1, "        ──═COMMAND SUMMARY═──         ");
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
            con.setBackground(kBlack);
            g.beep(800, 50);
            total += dest.fleetShips[k];
            if (++onPage == kEntriesPerPage) {
                promptAndWaitForEnter(con, 11, 23, "─══CONTINUES══─");
                blankPanelRows(con, kFirstListRow, 24);
                con.moveCursor(1, kFirstListRow);
                listRow = kFirstListRow;
                onPage = 0;
            }
        }
    }

    std::string totalText = std::to_string(total);
    // "─┤" and "├─" are two characters each on the screen.
    int length = static_cast<int>(totalText.size()) + 4;
    con.setBackground(kBlack);
    con.lineAt((kPanelWidth - length) / 2, 21, kWhite, "─┤" + totalText + "├─");
    promptAndWaitForEnter(con, 11, 23);
    showPlayerMap(g);
}

}  // namespace nebula
