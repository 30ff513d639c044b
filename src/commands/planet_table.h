// The table of the 26 planets in two columns that the standings panel, the
// final standings and the inventory status share, and the totals of a side.
#pragma once

#include <functional>
#include <string>

#include "core/game.h"

namespace nebula {

struct RowColours {
    int text = 0;
    int background = 0;
};

// Where a planet's row of the table begins, and how wide it is.
int planetTableColumn(int planet);
int planetTableRow(int planet);
inline constexpr int kPlanetTableWidth = 17;

// Draws planets A..M from (1, 4) and N..Z from (21, 4). A destroyed planet
// shows its nova row in yellow on brown; any other planet is drawn in
// `colours(planet index)` with `ships(planet index)` in its ships column.
void drawPlanetTable(Console& con, const GameState& s, const std::function<RowColours(int)>& colours,
                     const std::function<long long(int)>& ships);

struct SideTotals {
    long long planets = 0;
    long long production = 0;
    long long ships = 0;
};

// Planets and production of the planets that `owner` holds; ships left 0.
SideTotals ownedTotals(const GameState& s, int owner);

// Production / planets with two decimals, half up, right-aligned in 5
// columns; "0.00" when there are no planets. Worked in whole numbers so a
// tie at the third decimal always goes up.
std::string formatAverage(long long production, long long planets);

// "PL:", planets, " │ PRD:", production, " │ AV:", average, " │ SH:", ships.
std::string totalsLine(const SideTotals& t);

}  // namespace nebula
