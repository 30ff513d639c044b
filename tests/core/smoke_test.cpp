/*
 * Compares each pair of planets once, with j below i, and fails when two of them share both column
 * and row.
 */
#include <gtest/gtest.h>

#include "support/test_game.h"

namespace nebula {
namespace {

TEST(Smoke, SimpleGalaxyHasDistinctCells) {
    testing::ScriptedGame t;
    testing::makeSimpleGalaxy(t.s(), 4);
    for (int i = 1; i <= kPlanetCount; ++i)
        for (int j = 1; j < i; ++j)
            EXPECT_FALSE(t.s().planet(i).column == t.s().planet(j).column &&
                         t.s().planet(i).row == t.s().planet(j).row);
}

}  // namespace
}  // namespace nebula
