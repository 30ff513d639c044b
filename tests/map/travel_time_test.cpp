/*
 * Checks the years a trip takes, first from bare distances and then between planets, along with
 * the distances left in the state.
 */
#include <gtest/gtest.h>

#include "map/map.h"
#include "support/test_game.h"

namespace nebula {
namespace {

TEST(TravelTime, WorkedTable) {
    struct Case {
        int dx, dy, distSq, years;
    };
    // The rows fit dx² + (2·dy)², its root rounded up, then divided by 3 with the remainder
    // dropped. For 10 and 5 that is 200, root 14.14, up to 15, so 5 years.
    const Case cases[] = {
        {0, 0, 0, 0},  {1, 0, 1, 0},   {2, 0, 4, 0},    {3, 0, 9, 1},     {0, 1, 4, 0},
        {1, 1, 5, 1},  {0, 2, 16, 1},  {3, 2, 25, 1},   {4, 1, 20, 1},    {5, 3, 61, 2},
        {8, 0, 64, 2}, {6, 4, 100, 3}, {10, 5, 200, 5}, {15, 10, 625, 8}, {39, 23, 3637, 20},
    };
    for (const Case& c : cases) {
        GameState s{};
        s.travelDx = c.dx;
        s.travelDy = c.dy;
        computeTravelTime(s);
        EXPECT_EQ(s.travelDistSq, c.distSq) << "dx " << c.dx << " dy " << c.dy;
        EXPECT_EQ(s.travelYears, c.years) << "dx " << c.dx << " dy " << c.dy;
    }
}

TEST(TravelTime, BetweenPlanetsEitherWayRound) {
    GameState s{};
    testing::makeSimpleGalaxy(s);
    s.planet(1).column = 79;
    s.planet(1).row = 24;
    s.planet(2).column = 40;
    s.planet(2).row = 1;
    EXPECT_EQ(travelTimeBetween(s, 1, 2), 20);
    EXPECT_EQ(s.travelDx, 39);
    EXPECT_EQ(s.travelDy, 23);
    EXPECT_EQ(travelTimeBetween(s, 2, 1), 20);
    EXPECT_EQ(s.travelYears, 20);
    EXPECT_EQ(travelTimeBetween(s, 1, 1), 0);

    s.planet(3).column = 43;
    s.planet(3).row = 5;
    s.planet(4).column = 40;
    s.planet(4).row = 3;  // dx 3, dy 2: root exactly 5
    // 9 + 16 is 25; a whole root must not be rounded up to 6, which would give 2 years.
    EXPECT_EQ(travelTimeBetween(s, 3, 4), 1);
}

}  // namespace
}  // namespace nebula
