/*
 * Draws the two-column planet table and the totals of a side, for the panel of a human turn and
 * for the screen at the end of the game. drawPlanetTable fixes the layout and leaves colours and
 * ship counts to its two callbacks, so the caller decides what can be read. ownedTotals counts
 * planets and production, the caller adds ships by its own rule, and totalsLine formats the
 * result. The turn's panel also tells the display device which cells are the current player's own.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/planet_table.h"
#include "core/panel.h"
#include "core/text.h"

namespace nebula {

namespace {

constexpr std::string_view kHeader = "PLT OWNR PRD SHPS │ PLT OWNR PRD SHPS";
constexpr std::string_view kHeaderRule = "──────────────────┴─────────────────-";
constexpr std::string_view kPanelRule = "═════════════════════════════════════";
constexpr std::string_view kFinalRule = "─────────────────────────────────────";
// The joints at columns 7, 17 and 28 stand under the bars of totalsLine, so its field widths and
// this rule change together.
constexpr std::string_view kTotalsRule = "──────┴─────────┴──────────┴─────────";

// Integer division in C++ cuts towards zero, so a negative quotient with a remainder comes out one
// too high: -7 / 2 gives -3 and is taken down to -4.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The table's heading, and the year over its rule in black on light grey.
void writeHeader(Game& g, int text, int background) {
    g.con.setBackground(background);
    g.con.lineAt(1, 1, text, kHeader);
    g.con.lineAt(1, 2, text, kHeaderRule);
    g.con.setBackground(kLightGrey);
    g.con.writeAt(12, 2, kBlack, "YEAR: " + formatInt(g.state.year, 4) + " A.D.");
}

}  // namespace

int planetTableColumn(int planet) { return planet <= 13 ? 1 : 21; }
// Planets 1 to 13 take rows 4 to 16 and planets 14 to 26 the same rows on the right (14 - 10 = 4),
// which leaves row 17 free for a rule or title.
int planetTableRow(int planet) { return planet <= 13 ? planet + 3 : planet - 10; }

void drawPlanetTable(Console& con, const GameState& s, const std::function<RowColours(int)>& colours,
                     const std::function<long long(int)>& ships) {
    std::string text;  // one row's text at a time, in the same storage
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        int column = planetTableColumn(i);
        int row = planetTableRow(i);
        // Tested before either callback runs, so callers need not handle destroyed planets. The
        // nova text is itself 17 columns wide and covers the row without blanking.
        if (p.destroyed()) {
            con.setBackground(kBrown);
            con.writeAt(column, row, kYellow, std::string("═") + p.letter + "═  »»N O V A«« ");
            continue;
        }
        RowColours c = colours(i);
        con.setTextColour(c.text);
        con.setBackground(c.background);
        writeBlanksAt(con, column, row, kPlanetTableWidth);
        text.assign("═").append(1, p.letter).append("═  ");
        text.append(std::to_string(p.owner)).append("   ").append(std::to_string(p.production));
        con.writeAt(column, row, c.text, text);
        // Placed on its own at a fixed offset, so a longer or shorter production figure does not
        // move the ships column.
        con.writeAt(column + 13, row, c.text, formatInt(ships(i), 4));
    }
}

// Ships are left to the callers because they count differently: the panel adds shipsShown, the
// final screen shipsAvailable and fleets.
SideTotals ownedTotals(const GameState& s, int owner) {
    SideTotals t;
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner != owner) continue;
        ++t.planets;
        t.production += s.planet(i).production;
    }
    return t;
}

// Example of a tie: 1 over 8 planets gives (200 + 8) / 16 = 13 hundredths, so " 0.13"; -1 over 8
// gives (-200 + 8) / 16 = -12, so "-0.12".
std::string formatAverage(long long production, long long planets) {
    // Hundredths rounded half up: floor(100 * production / planets + 1/2).
    long long hundredths = planets > 0 ? floorDiv(200 * production + planets, 2 * planets) : 0;
    long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    std::string digits = std::string(hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
                         (magnitude % 100 < 10 ? "0" : "") + std::to_string(magnitude % 100);
    return padLeft(digits, 5);
}

std::string totalsLine(const SideTotals& t) {
    return "PL:" + formatInt(t.planets, 2) + " │ PRD:" + formatInt(t.production, 3) +
           " │ AV:" + formatAverage(t.production, t.planets) + " │ SH:" + formatInt(t.ships, 5);
}

void drawStandingsPanel(Game& g) {
    Console& con = g.con;
    const GameState& s = g.state;
    con.setTextColour(kBlack);
    blankPanelRows(con, 1, 18, kMagenta);
    writeHeader(g, kWhite, kCyan);

    drawPlanetTable(
        con, s,
        [&s](int i) {
            return s.planet(i).owner == s.currentPlayer ? RowColours{kWhite, s.currentPlayer}
                                                        : RowColours{kBlack, kBlack};
        },
        [&s](int i) { return static_cast<long long>(s.shipsShown[static_cast<std::size_t>(i)]); });

    con.setBackground(kMagenta);
    con.lineAt(1, 17, kWhite, kPanelRule);
    writeBlanksAt(con, 1, 18, kPanelWidth);

    SideTotals t = ownedTotals(s, s.currentPlayer);
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner == s.currentPlayer) t.ships += s.shipsShown[static_cast<std::size_t>(i)];
    }
    con.lineAt(1, 18, kYellow, totalsLine(t));

    // The player's own rows of the table and his totals are his alone.
    std::vector<CellRun> own;
    for (int i = 1; i <= kPlanetCount; ++i) {
        // Nova rows are left out: they look the same whoever is playing.
        if (s.planet(i).owner != s.currentPlayer || s.planet(i).destroyed()) continue;
        own.push_back({planetTableRow(i), planetTableColumn(i), kPlanetTableWidth});
    }
    own.push_back({18, 1, kPanelWidth});
    con.device().ownCells(s.currentPlayer, own);
}

void showFinalStandings(Game& g) {
    Console& con = g.con;
    const GameState& s = g.state;
    // Every side's planets show to all now.
    con.device().ownCells(0, {});
    con.setBackground(kBlack);
    con.clearScreen();
    writeHeader(g, kLightMagenta, kMagenta);

    drawPlanetTable(
        con, s,
        [&s](int i) {
            int owner = s.planet(i).owner;
            return owner > 0 ? RowColours{kWhite, owner} : RowColours{kComputerColour, kBlack};
        },
        [&s](int i) { return static_cast<long long>(s.shipsShown[static_cast<std::size_t>(i)]); });

    con.setBackground(kMagenta);
    con.lineAt(1, 17, kLightMagenta, kFinalRule);

    // Ships of a side: those stationed on its planets and its fleets in flight.
    auto sideTotals = [&s](int side) {
        SideTotals t = ownedTotals(s, side);
        // Fleets are stored with the planet they fly to, so every planet's slots are searched,
        // whoever owns it.
        for (int i = 1; i <= kPlanetCount; ++i) {
            const Planet& p = s.planet(i);
            if (p.owner == side) t.ships += p.shipsAvailable;
            // Slots start at 1; the clamp keeps the index below within those that exist.
            int used = std::clamp<int>(p.fleetCount, 0, kFleetSlots);
            for (int k = 1; k <= used; ++k) {
                if (p.fleetOwner[k] == side) t.ships += p.fleetShips[k];
            }
        }
        return t;
    };

    // A line for each human on his colour, the computer's under them.
    for (int p = 1; p <= s.humanCount; ++p) {
        con.setBackground(playerColour(p));
        con.lineAt(1, 17 + p, kWhite, totalsLine(sideTotals(p)));
    }
    con.setBackground(kBlack);
    // With two humans their lines fill rows 18 and 19, the computer's is row 20 and the closing
    // rule row 21.
    con.lineAt(1, 18 + s.humanCount, kComputerColour, totalsLine(sideTotals(kComputer)));
    con.lineAt(1, 19 + s.humanCount, kComputerColour, kTotalsRule);

    con.lineAt(40, 1, kWhite, "THE BATTLE IS OVER!!");
    con.waitForEnter();
}

}  // namespace nebula
