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
    const Runs rows[9] = {
        {{3, ' '}, {9, 219}},
        {{4, 219}, {2, 177}, {12, 219}},
        {{1, 219}, {3, 177}, {2, 178}, {13, 219}, {4, 178}},
        {{8, 178}, {13, 219}, {2, 178}, {4, 177}},
        {{3, 219}, {3, 178}, {4, 219}, {1, 178}, {18, 219}},
        {{5, 219}, {8, 178}, {19, 219}},
        {{9, 219}, {2, 178}, {3, 177}, {1, 178}, {19, 219}},
        {{10, 219}, {4, 178}, {4, 177}, {12, 219}, {4, 178}, {1, 219}},
        {{29, 219}, {4, 178}, {3, 177}},
    };
    testing::ScriptedGame t;
    t.con.moveCursor(1, 1);
    t.con.write(std::string(80 * 25 - 1, 'x'));
    paintPlanetPicture(t.con, 6);
    for (int r = 0; r < 9; ++r) {
        int column = 1;
        for (auto [count, ch] : rows[r]) {
            for (int i = 0; i < count; ++i, ++column) {
                const Cell& cell = t.con.cell(column, 16 + r);
                EXPECT_EQ(cell.ch, ch) << "row " << 16 + r << " column " << column;
                EXPECT_EQ(cell.foreground(), 6);
            }
        }
        EXPECT_EQ(t.con.cell(column, 16 + r).ch, 'x') << "row " << 16 + r << " runs on";
    }
}

}  // namespace
}  // namespace nebula
