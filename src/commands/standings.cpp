#include <algorithm>
#include <string>

#include "commands/commands.h"
#include "commands/planet_table.h"
#include "core/panel.h"

namespace nebula {

namespace {

constexpr std::string_view kHeader = "PLT OWNR PRD SHPS │ PLT OWNR PRD SHPS";
constexpr std::string_view kHeaderRule = "──────────────────┴─────────────────-";

std::string padLeft(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}

long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void writeYearLabel(Game& g) {
    g.con.moveCursor(12, 2);
    g.con.setTextColour(0);
    g.con.setBackground(7);
    g.con.write("YEAR: ");
    g.con.writeInt(g.state.year, 4);
    g.con.write(" A.D.");
}

void writeHeader(Game& g, int text, int background) {
    g.con.moveCursor(1, 1);
    g.con.setTextColour(text);
    g.con.setBackground(background);
    g.con.write(kHeader);
    g.con.endLine();
    g.con.write(kHeaderRule);
    g.con.endLine();
    writeYearLabel(g);
}

void writeRule(Console& con, std::string_view piece, int count) {
    for (int i = 0; i < count; ++i) con.write(piece);
}

}  // namespace

void drawPlanetTable(Console& con, const GameState& s, const std::function<RowColours(int)>& colours,
                     const std::function<long long(int)>& ships) {
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        int column = i <= 13 ? 1 : 21;
        int row = i <= 13 ? i + 3 : i - 10;
        con.moveCursor(column, row);
        if (p.destroyed()) {
            con.setTextColour(14);
            con.setBackground(6);
            con.writeChar(205);
            con.writeChar(static_cast<std::uint8_t>(p.letter));
            con.write("═  »»N O V A«« ");
            continue;
        }
        RowColours c = colours(i);
        con.setTextColour(c.text);
        con.setBackground(c.background);
        writeBlanksAt(con, column, row, 17);
        con.moveCursor(column, row);
        con.writeChar(205);
        con.writeChar(static_cast<std::uint8_t>(p.letter));
        con.write("═  ");
        con.writeInt(p.owner);
        con.write("   ");
        con.writeInt(p.production);
        con.moveCursor(column + 13, row);
        con.writeInt(ships(i), 4);
    }
}

SideTotals ownedTotals(const GameState& s, int owner) {
    SideTotals t;
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner != owner) continue;
        ++t.planets;
        t.production += s.planet(i).production;
    }
    return t;
}

std::string formatAverage(long long production, long long planets) {
    // Hundredths rounded half up: floor(100 * production / planets + 1/2).
    long long hundredths = planets > 0 ? floorDiv(200 * production + planets, 2 * planets) : 0;
    long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    std::string digits = std::string(hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
                         (magnitude % 100 < 10 ? "0" : "") + std::to_string(magnitude % 100);
    return padLeft(digits, 5);
}

std::string totalsLine(const SideTotals& t) {
    return "PL:" + padLeft(std::to_string(t.planets), 2) +
           " │ PRD:" + padLeft(std::to_string(t.production), 3) +
           " │ AV:" + formatAverage(t.production, t.planets) + " │ SH:" + padLeft(std::to_string(t.ships), 5);
}

void drawStandingsPanel(Game& g) {
    Console& con = g.con;
    const GameState& s = g.state;
    con.setTextColour(0);
    blankPanelRows(con, 1, 18, 5);
    writeHeader(g, 15, 3);

    drawPlanetTable(
        con, s,
        [&s](int i) {
            return s.planet(i).owner == s.currentPlayer ? RowColours{15, s.currentPlayer} : RowColours{0, 0};
        },
        [&s](int i) { return static_cast<long long>(s.shipsShown[static_cast<std::size_t>(i)]); });

    con.moveCursor(1, 17);
    con.setTextColour(15);
    con.setBackground(5);
    writeRule(con, "═", 37);
    con.endLine();

    writeBlanksAt(con, 1, 18, kPanelWidth);
    con.moveCursor(1, 18);
    con.setTextColour(14);
    SideTotals t = ownedTotals(s, s.currentPlayer);
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner == s.currentPlayer) t.ships += s.shipsShown[static_cast<std::size_t>(i)];
    }
    con.write(totalsLine(t));
    con.endLine();
}

void showFinalStandings(Game& g) {
    Console& con = g.con;
    const GameState& s = g.state;
    con.setBackground(0);
    con.clearScreen();
    writeHeader(g, 13, 5);

    drawPlanetTable(
        con, s,
        [&s](int i) {
            int owner = s.planet(i).owner;
            return owner > 0 ? RowColours{15, owner} : RowColours{8, 0};
        },
        [&s](int i) { return static_cast<long long>(s.shipsShown[static_cast<std::size_t>(i)]); });

    con.moveCursor(1, 17);
    con.setTextColour(13);
    con.setBackground(5);
    writeRule(con, "─", 37);
    con.endLine();

    // Ships of a side: those stationed on its planets and its fleets in flight.
    auto sideTotals = [&s](int side) {
        SideTotals t = ownedTotals(s, side);
        for (int i = 1; i <= kPlanetCount; ++i) {
            const Planet& p = s.planet(i);
            if (p.owner == side) t.ships += p.shipsAvailable;
            int used = std::clamp<int>(p.fleetCount, 0, kFleetSlots);
            for (int k = 1; k <= used; ++k) {
                if (p.fleetOwner[k] == side) t.ships += p.fleetShips[k];
            }
        }
        return t;
    };

    con.moveCursor(1, 18);
    for (int p = 1; p <= s.humanCount; ++p) {
        con.setTextColour(15);
        con.setBackground(p);
        con.write(totalsLine(sideTotals(p)));
        con.endLine();
    }
    con.setTextColour(8);
    con.setBackground(0);
    con.write(totalsLine(sideTotals(kComputer)));
    con.endLine();
    con.write("──────┴─────────┴──────────┴─────────");
    con.endLine();

    con.moveCursor(40, 1);
    con.setTextColour(15);
    con.setBackground(0);
    con.write("THE BATTLE IS OVER!!");
    con.endLine();
    con.waitForEnter();
}

}  // namespace nebula
