/*
 * Sets up small galaxies, draws the standings into a headless console and reads the cells back.
 * The panel drawn during play shows one player his own planets and totals, while the final
 * standings show every side. The two also count ships differently: the panel adds up shipsShown,
 * and the final totals add the ships on planets now to the fleets in flight. Tests of the final
 * standings queue an Enter first, because that screen waits for one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "commands/commands.h"
#include "core/panel.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using testing::ScriptedGame;

struct Colours {
    Colour fg, bg;
};

// Compares cell by cell with EXPECT, so one run reports every wrong cell with its position. length
// counts screen columns, not bytes of the text.
void expectColours(const Console& con, int column, int row, int length, Colours c, const char* what) {
    for (int x = column; x < column + length; ++x) {
        EXPECT_EQ(con.cell(x, row).foreground(), c.fg) << what << " at (" << x << ", " << row << ")";
        EXPECT_EQ(con.cell(x, row).background(), c.bg) << what << " at (" << x << ", " << row << ")";
    }
}

// The piece is a string because a line-drawing character takes several bytes in UTF-8 and does not
// fit the fill character of std::string.
std::string repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

using testing::trimmed;

// Marks the separator column and the map, which the panel must leave alone.
void markRightHalf(Console& con) {
    con.setTextColour(kDarkGrey);
    con.setBackground(kBlack);
    for (int row = 1; row <= 24; ++row) {
        con.moveCursor(39, row);
        // Two cells per row: the bar in column 39 and the star in column 40, the first column of
        // the map.
        con.write("│*");
    }
}

// The panel names to the device which of its cells are the player's own:
// exactly the rows of his planets (rows 4 to 16), on his colour, and his
// totals.
TEST(StandingsPanel, NamesThePlayersOwnCellsToTheDevice) {
    ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 3);
    s.currentPlayer = 3;
    // Player 3 also has his home planet C, so his rows lie in both columns of the panel.
    for (int i : {4, 14, 26}) s.planet(i).owner = 3;
    // A nova no longer belongs to anyone, so the row of Z must not be named although player 3 held
    // it a moment ago.
    s.planet(26).owner = kDestroyed;
    std::vector<int> players;
    std::vector<CellRun> runs;
    t.con.onOwnCells = [&](int player, std::span<const CellRun> named) {
        players.push_back(player);
        runs.assign(named.begin(), named.end());
    };

    drawStandingsPanel(t.game);
    ASSERT_EQ(players, std::vector<int>{3});
    auto named = [&](int column, int row) {
        // A run covers the columns from r.column up to, but not including, r.column + r.length.
        return std::any_of(runs.begin(), runs.end(), [&](const CellRun& r) {
            return r.row == row && column >= r.column && column < r.column + r.length;
        });
    };
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            // The expected cells come from the screen just drawn: on the planet rows whatever has
            // player 3's background, and on row 18 the full panel width.
            const bool his = row == 18 ? column <= kPanelWidth
                                       : row >= 4 && row <= 16 && column <= kPanelWidth &&
                                             t.con.cell(column, row).background() == playerColour(3);
            EXPECT_EQ(named(column, row), his) << "(" << column << ", " << row << ")";
        }
    }
    // These two keep the loop above honest. If no row were drawn in his colour, the loop would
    // expect no planet cells and accept that none are named.
    EXPECT_TRUE(named(1, 7)) << "his planet D";
    EXPECT_TRUE(named(21, 4)) << "his planet N";

    // The final standings show every side's planets to all.
    t.con.typeLine("");
    showFinalStandings(t.game);
    // The second call names player 0 with no runs, which withdraws the cells named for player 3.
    EXPECT_EQ(players, (std::vector<int>{3, 0}));
    EXPECT_TRUE(runs.empty());
}

TEST(StandingsPanel, LayoutAndColours) {
    ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 2);
    s.year = 2905;
    s.currentPlayer = 2;
    s.planet(14).owner = 2;  // N, first of the right column
    s.planet(14).production = 7;
    s.shipsShown[14] = 1234;
    s.planet(26).owner = 2;  // Z
    // With 12 on B and 7 on N this makes a production of 124, and 124 / 3 planets gives the
    // average of 41.33.
    s.planet(26).production = 105;
    s.shipsShown[26] = 5;
    s.planet(3).owner = kDestroyed;
    s.planet(20).owner = kDestroyed;
    // Only the current counts drop to 40. The panel still has to show 100 for B, and the total is
    // 100 + 1234 + 5 = 1339.
    s.planet(2).ships = s.planet(2).shipsAvailable = 40;  // sent some this turn
    markRightHalf(t.con);

    drawStandingsPanel(t.game);
    const Console& con = t.con;

    EXPECT_EQ(con.text(1, 1, 38), "PLT OWNR PRD SHPS │ PLT OWNR PRD SHPS ");
    expectColours(con, 1, 1, 37, {kWhite, kCyan}, "header");
    EXPECT_EQ(con.text(1, 2, 38), "───────────YEAR: 2905 A.D.──────────- ");
    expectColours(con, 1, 2, 11, {kWhite, kCyan}, "rule");
    expectColours(con, 12, 2, 15, {kBlack, kLightGrey}, "year label");
    expectColours(con, 27, 2, 11, {kWhite, kCyan}, "rule");

    // Own planets white on the player's colour, shipsShown right-aligned.
    EXPECT_EQ(con.text(1, 5, 17), "═B═  2   12   100");
    expectColours(con, 1, 5, 17, {kWhite, kGreen}, "own B");
    // Production starts at a fixed column, the tenth of the row, and ships end at the seventeenth.
    // The gap between them therefore shrinks or grows with the digits, as the rows of B, N and Z
    // show.
    EXPECT_EQ(con.text(21, 4, 17), "═N═  2   7   1234");
    expectColours(con, 21, 4, 17, {kWhite, kGreen}, "own N");
    EXPECT_EQ(con.text(21, 16, 17), "═Z═  2   105    5");
    // Everybody else's rows are written black on black.
    EXPECT_EQ(con.text(1, 4, 17), "═A═  1   12   100");
    // The characters are in the cells and text() returns them; only the equal colours hide them
    // from the player at the screen.
    expectColours(con, 1, 4, 17, {kBlack, kBlack}, "other human's A");
    EXPECT_EQ(con.text(1, 16, 17), "═M═  0   5     10");
    expectColours(con, 1, 16, 17, {kBlack, kBlack}, "computer's M");
    // Novae for everyone, yellow on brown.
    EXPECT_EQ(con.text(1, 6, 17), "═C═  »»N O V A«« ");
    expectColours(con, 1, 6, 17, {kYellow, kBrown}, "nova C");
    EXPECT_EQ(con.text(21, 10, 17), "═T═  »»N O V A«« ");
    // The gaps between the columns stay magenta.
    expectColours(con, 18, 4, 3, {kBlack, kMagenta}, "gap");
    expectColours(con, 38, 16, 1, {kBlack, kMagenta}, "right edge");

    EXPECT_EQ(con.text(1, 17, 38), repeat("═", 37) + " ");
    expectColours(con, 1, 17, 37, {kWhite, kMagenta}, "row 17");
    // Totals of player 2 over B, N and Z: the ships as at the start of the year.
    EXPECT_EQ(con.text(1, 18, 38), "PL: 3 │ PRD:124 │ AV:41.33 │ SH: 1339 ");
    expectColours(con, 1, 18, 37, {kYellow, kMagenta}, "totals");
    EXPECT_EQ(con.cell(38, 18).background(), kMagenta);

    for (int row = 1; row <= 24; ++row) EXPECT_EQ(con.text(39, row, 2), "│*") << "row " << row;
    // The cursor is left at the start of the row below the totals.
    EXPECT_EQ(con.cursorColumn(), 1);
    EXPECT_EQ(con.cursorRow(), 19);
}

// The totals line of the panel for a player who owns the given planets.
std::string panelTotals(std::initializer_list<std::pair<int, int>> productionAndShips) {
    ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 1);
    // Takes the home planet away again, so that only the planets in the list count.
    s.planet(1).owner = 0;
    int i = 0;
    for (auto [production, ships] : productionAndShips) {
        // Planets are numbered from 1, so the first pair goes to planet 1. The list may hold at
        // most one pair per planet.
        ++i;
        s.planet(i).owner = 1;
        s.planet(i).production = static_cast<std::int16_t>(production);
        s.shipsShown[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(ships);
    }
    drawStandingsPanel(t.game);
    // Reads 60 columns, more than the panel is wide, because large numbers push the line past
    // column 38: the six-digit case takes 44.
    return trimmed(t.con.text(1, 18, 60));
}

TEST(StandingsPanel, TotalsLineFormatting) {
    struct Case {
        const char* what;
        std::string line;
        std::string expected;
    };
    // 45 / 8 is 5.625, which binary floating point holds exactly. It is a true tie: rounding half
    // to even would print 5.62, and the panel has to print 5.63.
    const std::initializer_list<std::pair<int, int>> eightFor45 = {{5, 1}, {5, 1}, {5, 1}, {5, 1},
                                                                   {5, 1}, {5, 1}, {5, 1}, {10, 1}};
    // 1 / 8 = 0.125 is the same kind of exact tie, where half to even would give 0.12.
    const std::initializer_list<std::pair<int, int>> eightFor1 = {{1, 0}, {0, 0}, {0, 0}, {0, 0},
                                                                  {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    // 26 planets at the 16-bit maximum: 26 * 32767 = 851942, so the sums need a wider type than
    // the fields they add up.
    std::initializer_list<std::pair<int, int>> allFull = {
        {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767},
        {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767},
        {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767},
        {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767}, {32767, 32767},
        {32767, 32767}, {32767, 32767}};
    // The panels are drawn while this table is being built; the loop below only compares. The case
    // without planets has to give an average of 0.00 instead of dividing by zero.
    const Case cases[] = {
        {"example", panelTotals({{10, 100}, {11, 100}, {10, 12}}), "PL: 3 │ PRD: 31 │ AV:10.33 │ SH:  212"},
        {"no planet", panelTotals({}), "PL: 0 │ PRD:  0 │ AV: 0.00 │ SH:    0"},
        {"tie 5.625 goes up", panelTotals(eightFor45), "PL: 8 │ PRD: 45 │ AV: 5.63 │ SH:    8"},
        {"tie 0.125 goes up", panelTotals(eightFor1), "PL: 8 │ PRD:  1 │ AV: 0.13 │ SH:    0"},
        {"two thirds", panelTotals({{1, 0}, {1, 0}, {0, 0}}), "PL: 3 │ PRD:  2 │ AV: 0.67 │ SH:    0"},
        {"wide production", panelTotals({{1000, 7}}), "PL: 1 │ PRD:1000 │ AV:1000.00 │ SH:    7"},
        {"six-digit sums", panelTotals(allFull), "PL:26 │ PRD:851942 │ AV:32767.00 │ SH:851942"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

// Fills slot k, counted from 1, and leaves fleetCount alone. The caller has to raise the count, or
// the slot does not count as a fleet.
void setFleet(Planet& p, int k, int owner, int ships, int eta) {
    p.fleetOwner[k] = static_cast<std::int16_t>(owner);
    p.fleetShips[k] = static_cast<std::int16_t>(ships);
    p.fleetEta[k] = static_cast<std::int16_t>(eta);
}

TEST(FinalStandings, EveryRowReadableAndShipsInFlightCounted) {
    ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 2);
    s.year = 2310;
    s.planet(1).ships = s.planet(1).shipsAvailable = 60;  // 40 sent this year
    // A fleet is credited to its owner, not to the planet it is heading for. Player 1 gets 60 on
    // A, these 40 and the 5 bound for D: 105.
    setFleet(s.planet(3), 1, 1, 40, 3);
    s.planet(3).fleetCount = 1;
    // A fleet with no years left to fly still counts. The computer has 23 planets with 10 ships
    // each, and 230 + 25 = 255.
    setFleet(s.planet(2), 1, kComputer, 25, 0);
    s.planet(2).fleetCount = 1;
    setFleet(s.planet(4), 1, 2, 15, 1);
    setFleet(s.planet(4), 2, 1, 5, 2);
    // If this slot were counted, player 1 would show 1104 ships instead of 105.
    setFleet(s.planet(4), 3, 1, 999, 2);  // above the count: no fleet
    s.planet(4).fleetCount = 2;
    s.planet(5).owner = kDestroyed;
    markRightHalf(t.con);
    t.con.typeLine("");

    showFinalStandings(t.game);
    const Console& con = t.con;
    EXPECT_EQ(t.con.keysLeft(), 0u);  // waited for Enter

    EXPECT_EQ(con.text(1, 1, 37), "PLT OWNR PRD SHPS │ PLT OWNR PRD SHPS");
    expectColours(con, 1, 1, 37, {kLightMagenta, kMagenta}, "header");
    EXPECT_EQ(con.text(1, 2, 37), "───────────YEAR: 2310 A.D.──────────-");
    expectColours(con, 12, 2, 15, {kBlack, kLightGrey}, "year label");
    // The ships column still shows the start of the year.
    EXPECT_EQ(con.text(1, 4, 17), "═A═  1   12   100");
    expectColours(con, 1, 4, 17, {kWhite, kBlue}, "player 1's A");
    expectColours(con, 1, 5, 17, {kWhite, kGreen}, "player 2's B");
    EXPECT_EQ(con.text(1, 6, 17), "═C═  0   5     10");
    // Here the computer's rows have a visible colour, unlike the black on black of the panel
    // during play.
    expectColours(con, 1, 6, 17, {kComputerColour, kBlack}, "computer's C");
    EXPECT_EQ(con.text(1, 8, 17), "═E═  »»N O V A«« ");
    expectColours(con, 1, 8, 17, {kYellow, kBrown}, "nova E");
    EXPECT_EQ(con.text(1, 17, 38), repeat("─", 37) + " ");
    expectColours(con, 1, 17, 37, {kLightMagenta, kMagenta}, "row 17");

    EXPECT_EQ(con.text(1, 18, 37), "PL: 1 │ PRD: 12 │ AV:12.00 │ SH:  105");
    expectColours(con, 1, 18, 37, {kWhite, kBlue}, "player 1 totals");
    // 100 ships on B and the 15 under way to D.
    EXPECT_EQ(con.text(1, 19, 37), "PL: 1 │ PRD: 12 │ AV:12.00 │ SH:  115");
    expectColours(con, 1, 19, 37, {kWhite, kGreen}, "player 2 totals");
    EXPECT_EQ(con.text(1, 20, 37), "PL:23 │ PRD:115 │ AV: 5.00 │ SH:  255");
    expectColours(con, 1, 20, 37, {kComputerColour, kBlack}, "computer totals");
    // The rule follows the last totals row directly, so its place depends on the number of
    // players: row 21 for two, row 23 for four.
    EXPECT_EQ(con.text(1, 21, 37), "──────┴─────────┴──────────┴─────────");
    expectColours(con, 1, 21, 37, {kComputerColour, kBlack}, "closing rule");

    EXPECT_EQ(con.text(40, 1, 20), "THE BATTLE IS OVER!!");
    expectColours(con, 40, 1, 20, {kWhite, kBlack}, "closing message");
    // From column 39 to the right edge the bars and stars of markRightHalf must be gone; the panel
    // during play leaves them standing.
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(trimmed(con.text(39, row, 42)), "") << "row " << row;
}

TEST(FinalStandings, FourPlayersAndASideWithoutPlanets) {
    ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 4);
    // D keeps its production of 12 and its 100 ships, so player 3 now totals 24 and 200.
    s.planet(4).owner = 3;  // player 4 lost his planet but has a fleet out
    setFleet(s.planet(9), 1, 4, 30, 6);
    s.planet(9).fleetCount = 1;
    t.con.typeLine("");

    showFinalStandings(t.game);
    const Console& con = t.con;
    EXPECT_EQ(con.text(1, 20, 37), "PL: 2 │ PRD: 24 │ AV:12.00 │ SH:  200");
    // A side without planets keeps its row: the average is 0.00 and the 30 ships are the fleet on
    // its way to planet 9.
    EXPECT_EQ(con.text(1, 21, 37), "PL: 0 │ PRD:  0 │ AV: 0.00 │ SH:   30");
    expectColours(con, 1, 21, 37, {kWhite, kRed}, "player 4 totals");
    // 26 planets less the four home planets leave 22, with 5 production and 10 ships each.
    EXPECT_EQ(con.text(1, 22, 37), "PL:22 │ PRD:110 │ AV: 5.00 │ SH:  220");
    EXPECT_EQ(con.text(1, 23, 37), "──────┴─────────┴──────────┴─────────");
}

}  // namespace
}  // namespace nebula
