// The story of a game, told once it is over: who won, and each side's
// planets, production and ships year by year, as a chart on the text
// screen and as a table, CSV, SVG or picture for a recording's --stats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/year_tally.h"

namespace nebula {

enum class Measure { planets, production, ships };

// The winner as the end screen says it: the side that holds every planet
// left, or the one with the most planets, or a draw.
std::string winnerText(const GameState& s);

// One more screen after the final standings: the winner and a chart of
// the game's years (g.years). P, R or S and Enter switch between planets,
// production and ships; Enter alone leaves it.
void showStory(Game& g);

// The chart of one measure as dots, `width` x `height`, row by row from the
// top: a side number (0 the computer, 1 to 4 the players) or -1 for none.
std::vector<int> chartDots(const std::vector<YearTally>& years, int sides, Measure m, int width, int height);

// The years as a text table, one row a year, a column group a side.
std::string storyTable(const std::vector<YearTally>& years, const GameState& s);
// year,side,planets,production,ships_on_planets,ships_in_flight; side is
// "computer" or the player's number.
std::string storyCsv(const std::vector<YearTally>& years, const GameState& s);
// A chart of the three measures as an SVG document.
std::string storySvg(const std::vector<YearTally>& years, const GameState& s);
// The planets chart as a picture of width x height pixels, 0xAARRGGBB.
std::vector<std::uint32_t> storyPicture(const std::vector<YearTally>& years, const GameState& s, int width,
                                        int height);

}  // namespace nebula
