/*
 * Paints the planet picture over a screen full of x and compares it cell by cell with a table of
 * runs, so both a wrong block and a row of the wrong length show up.
 */
#include "core/drawing.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/test_game.h"

namespace nebula {
namespace {

// The planet picture as runs of (count, code page 437 character), row by row.
TEST(PlanetPicture, RowsAreTheirRunsOfBlocksAndShades) {
    using Runs = std::vector<std::pair<int, int>>;
    using namespace glyph;
    const Runs rows[9] = {
        {{3, ' '}, {9, kBlock}},
        {{4, kBlock}, {2, kShade}, {12, kBlock}},
        {{1, kBlock}, {3, kShade}, {2, kDarkShade}, {13, kBlock}, {4, kDarkShade}},
        {{8, kDarkShade}, {13, kBlock}, {2, kDarkShade}, {4, kShade}},
        {{3, kBlock}, {3, kDarkShade}, {4, kBlock}, {1, kDarkShade}, {18, kBlock}},
        {{5, kBlock}, {8, kDarkShade}, {19, kBlock}},
        {{9, kBlock}, {2, kDarkShade}, {3, kShade}, {1, kDarkShade}, {19, kBlock}},
        {{10, kBlock}, {4, kDarkShade}, {4, kShade}, {12, kBlock}, {4, kDarkShade}, {1, kBlock}},
        {{29, kBlock}, {4, kDarkShade}, {3, kShade}},
    };
    testing::ScriptedGame t;
    t.con.moveCursor(1, 1);
    // Leaves the last cell free so that the filling cannot scroll the screen.
    t.con.write(std::string(80 * 25 - 1, 'x'));
    paintPlanetPicture(t.con, kBrown);
    for (int r = 0; r < 9; ++r) {
        int column = 1;
        // The column carries on from run to run. The blanks that open the first row are part of
        // the picture and must replace the x.
        for (auto [count, ch] : rows[r]) {
            for (int i = 0; i < count; ++i, ++column) {
                const Cell& cell = t.con.cell(column, 16 + r);
                EXPECT_EQ(cell.ch, ch) << "row " << 16 + r << " column " << column;
                EXPECT_EQ(cell.foreground(), kBrown);
            }
        }
        // The column now stands one past the row's last run, 13 for the first row (3 + 9 cells),
        // and must be untouched.
        EXPECT_EQ(t.con.cell(column, 16 + r).ch, 'x') << "row " << 16 + r << " runs on";
    }
}

}  // namespace
}  // namespace nebula
