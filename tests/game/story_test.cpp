// The story of a game: the tally of a year, the winner, the chart's dots,
// the end screen's keys, and the table's forms.
#include "game/story.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

TEST(YearTally, CountsPlanetsProductionShipsAndFleetsOfEachSide) {
    GameState s{};
    testing::makeSimpleGalaxy(s, 2);
    // Player 1 sends 30 ships at C (a computer planet); the computer sends
    // 4 at A; a fleet bound for a planet that a nova took is gone.
    Planet& c = s.planet(3);
    c.fleetCount = 1;
    c.fleetOwner[1] = 1;
    c.fleetShips[1] = 30;
    s.planet(1).ships = 70;
    Planet& a = s.planet(1);
    a.fleetCount = 2;
    a.fleetOwner[1] = kComputer;
    a.fleetShips[1] = 4;
    a.fleetOwner[2] = 2;
    a.fleetShips[2] = 0;  // a slot whose ships are spent counts for nobody
    Planet& z = s.planet(26);
    z.owner = kDestroyed;
    z.fleetCount = 1;
    z.fleetOwner[1] = 2;
    z.fleetShips[1] = 9;

    YearTally t = tallyYear(s);
    EXPECT_EQ(t.year, 2300);
    EXPECT_EQ(t.sides[1].planets, 1);
    EXPECT_EQ(t.sides[1].production, 12);
    EXPECT_EQ(t.sides[1].shipsOnPlanets, 70);
    EXPECT_EQ(t.sides[1].shipsInFlight, 30);
    EXPECT_EQ(t.sides[2].shipsInFlight, 0);
    EXPECT_EQ(t.sides[0].planets, 23);  // 26, less two players' and the nova
    EXPECT_EQ(t.sides[0].production, 23 * 5);
    EXPECT_EQ(t.sides[0].shipsOnPlanets, 23 * 10);
    EXPECT_EQ(t.sides[0].shipsInFlight, 4);
    EXPECT_EQ(t.sides[0].ships(), 23 * 10 + 4);
}

TEST(Story, TheWinnerIsTheSideWithMostPlanetsOrEveryPlanetLeft) {
    struct Case {
        const char* what;
        std::vector<int> owners;  // of planets A, B, C, ...; the rest stay the computer's
        int destroyed;            // planets from Z backwards
        std::string expected;
    };
    const Case cases[] = {
        {"the computer leads", {1, 2}, 0, "ADMIRAL DORKO WINS WITH 24 PLANETS!"},
        {"a player leads", std::vector<int>(14, 2), 0, "BOB WINS WITH 14 PLANETS!"},
        {"a draw", std::vector<int>(13, 1), 0, "NO SIDE WINS: 13 PLANETS EACH FOR THE LEADERS."},
        {"every planet left", std::vector<int>(20, 1), 6, "ALICE HOLDS EVERY PLANET LEFT!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameState s{};
        testing::makeSimpleGalaxy(s, 2);
        s.planet(1).owner = 0;
        s.planet(2).owner = 0;
        for (std::size_t i = 0; i < c.owners.size(); ++i)
            s.planet(static_cast<int>(i) + 1).owner = static_cast<std::int16_t>(c.owners[i]);
        for (int k = 0; k < c.destroyed; ++k) s.planet(kPlanetCount - k).owner = kDestroyed;
        s.planetsRemaining = static_cast<std::int16_t>(kPlanetCount - c.destroyed);
        EXPECT_EQ(winnerText(s), c.expected);
    }
}

// Years in which player 1 grows from 1 to 5 planets and the computer
// shrinks from 25 to 21.
std::vector<YearTally> growingYears(int count) {
    std::vector<YearTally> years;
    for (int i = 0; i < count; ++i) {
        YearTally t;
        t.year = 2300 + i;
        t.sides[1].planets = 1 + 4 * i / (count - 1);
        t.sides[0].planets = 26 - t.sides[1].planets;
        years.push_back(t);
    }
    return years;
}

TEST(Story, EachSidesLineRunsUnbrokenFromItsFirstYearToItsLast) {
    constexpr int kWidth = 20;
    constexpr int kHeight = 26;  // one dot a planet, 0 to 25
    const std::vector<int> dots = chartDots(growingYears(5), 2, Measure::planets, kWidth, kHeight);
    auto at = [&](int x, int height) {
        return dots[static_cast<std::size_t>((kHeight - 1 - height) * kWidth + x)];
    };
    // The computer's line starts at the top (25 planets) and ends at 21;
    // the player's starts at 1 and ends at 5.
    EXPECT_EQ(at(0, 25), 0);
    EXPECT_EQ(at(kWidth - 1, 21), 0);
    EXPECT_EQ(at(0, 1), 1);
    EXPECT_EQ(at(kWidth - 1, 5), 1);
    // Every column has each side's dot, and nothing below the player's
    // lowest or between the two lines.
    for (int x = 0; x < kWidth; ++x) {
        int mine = 0;
        int computers = 0;
        for (int h = 0; h < kHeight; ++h) {
            mine += at(x, h) == 1;
            computers += at(x, h) == 0;
        }
        EXPECT_GE(mine, 1) << "column " << x;
        EXPECT_GE(computers, 1) << "column " << x;
        EXPECT_EQ(at(x, 0), -1) << "column " << x;
        EXPECT_EQ(at(x, 12), -1) << "column " << x;
    }
}

TEST(Story, OneYearStillDrawsAFlatLine) {
    // Player 1 with 1 planet of the computer's 25: one dot above the bottom.
    const std::vector<YearTally> one{growingYears(2).front()};
    const std::vector<int> dots = chartDots(one, 2, Measure::planets, 4, 26);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dots[static_cast<std::size_t>((26 - 1 - 1) * 4 + x)], 1) << x;
}

TEST(Story, TheEndScreenSwitchesMeasuresAndEnterLeaves) {
    testing::SeededGame t;
    testing::makeSimpleGalaxy(t.s(), 2);
    t.game.years = growingYears(5);
    for (YearTally& y : t.game.years) y.sides[1].production = 10 * (y.year - 2299);
    t.con.typeLine("R");
    t.con.typeLine("X");  // not a key of the story: nothing changes
    t.con.typeLine("");
    std::vector<std::string> titles;
    // The chart's title, each time the prompt waits for its answer.
    t.con.onWait = [&] {
        if (t.con.cursorColumn() == 49) titles.push_back(testing::trimmed(t.con.text(8, 23, 73)));
    };
    showStory(t.game);
    ASSERT_EQ(titles.size(), 3u);
    for (const std::string& title : titles) {
        EXPECT_TRUE(title.starts_with("2300 ")) << title;
        EXPECT_TRUE(title.ends_with(" 2304")) << title;
    }
    EXPECT_NE(titles[0].find(" PLANETS BY YEAR "), std::string::npos) << titles[0];
    EXPECT_NE(titles[1].find(" PRODUCTION BY YEAR "), std::string::npos) << titles[1];
    EXPECT_EQ(titles[2], titles[1]);
    EXPECT_EQ(t.con.text(2, 2, 35), "ADMIRAL DORKO WINS WITH 24 PLANETS!");
    // The scale follows the measure: production reaches 50.
    EXPECT_EQ(t.con.text(1, 4, 6), "    50");
}

TEST(Story, TheCsvHasARowForEachYearAndSide) {
    GameState s{};
    testing::makeSimpleGalaxy(s, 1);
    std::vector<YearTally> years = growingYears(2);
    years[1].sides[1].shipsInFlight = 7;
    years[1].sides[1].shipsOnPlanets = 120;
    EXPECT_EQ(storyCsv(years, s),
              "year,side,planets,production,ships_on_planets,ships_in_flight\n"
              "2300,computer,25,0,0,0\n"
              "2300,1,1,0,0,0\n"
              "2301,computer,21,0,0,0\n"
              "2301,1,5,0,120,7\n");
}

TEST(Story, TheSvgEscapesNamesAndClosesEveryElement) {
    GameState s{};
    testing::makeSimpleGalaxy(s, 2);
    s.player(1).name.assign("<A&B>");
    const std::string svg = storySvg(growingYears(3), s);
    EXPECT_EQ(svg.find("<A&B>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;A&amp;B&gt;"), std::string::npos);
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
    // One line for each side in each of the three charts.
    std::size_t lines = 0;
    for (std::size_t at = svg.find("stroke-width"); at != std::string::npos;
         at = svg.find("stroke-width", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u * 3u);
}

}  // namespace
}  // namespace nebula
