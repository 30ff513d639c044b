/*
 * Checks what the player sees while the computer gives its orders. One test runs a whole turn of
 * orders and compares the screen recorded at each pause, first as the left panel fills and then as
 * it is wiped. The other calls the bar's step by itself and follows its two blocks. Both rely on
 * thinkingBarPos, which holds the left block's column from one step to the next and so must be set
 * before the first step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opponent/opponent.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

// Exactly 38 characters, the width of the panel; rowIs reads that many, so a shorter text would be
// read past its end.
const std::string kConcentrating = "      SHHH---I'M CONCENTRATING...     ";

bool rowIs(const Screen& screen, int row, const std::string& text, Colour foreground, Colour background) {
    // Cells hold one CP437 byte each, so the text is converted before it is compared column by
    // column. Columns from 39 on are not looked at.
    std::string cp437 = utf8ToCp437(text);
    for (int c = 1; c <= 38; ++c) {
        const Cell& cell = screen[row - 1][c - 1];
        if (cell.ch != static_cast<std::uint8_t>(cp437[c - 1]) || cell.foreground() != foreground ||
            cell.background() != background)
            return false;
    }
    return true;
}

TEST(ComputerOrdersScreen, FillsFromTheTopThenWipesAtFiftyMillisecondsARow) {
    HeadlessConsole con;
    testing::ScreenRecorder screens(con);
    // A reference, so the list taken here before the run holds the pauses recorded during it.
    const std::vector<testing::Snapshot>& pauses = screens.atPauses();
    ScriptedRandom rng;  // the first year draws nothing
    testing::TestSaves saves;
    Game g(con, rng, saves);
    testing::makeSimpleGalaxy(g.state, 2);
    g.state.humanPlanets = 2;
    g.state.yearsElapsed = 0;
    g.state.thinkingBarPos = 1;
    con.setBackground(kBlue);
    con.clearScreen();  // blue everywhere, so untouched cells show
    con.moveCursor(39, 5);
    con.write("│MAP");

    computerOrders(g);

    // 24 rows filled and 24 wiped, with one pause for each.
    ASSERT_EQ(pauses.size(), 48u);
    const std::string blanks(38, ' ');
    for (int k = 1; k <= 24; ++k) {
        const Screen& screen = pauses[k - 1].cells;
        // The end of a pause is its start plus its length, so the first ends at 50 ms and the fill
        // is over at 1200, where the wipe's times begin.
        EXPECT_EQ(pauses[k - 1].at + pauses[k - 1].pauseMs, 50 * k);
        for (int row = 1; row <= k; ++row)
            EXPECT_TRUE(rowIs(screen, row, row <= 2 ? blanks : kConcentrating, kWhite, kMagenta))
                << "pause " << k << " row " << row;
        if (k < 24) {
            // Screen rows count from 0, so screen[k] is row k + 1, the one due to be filled next.
            EXPECT_EQ(screen[k][0].background(), kBlue) << "row " << k + 1 << " filled early";
        }
    }
    for (int k = 1; k <= 24; ++k) {
        const Screen& screen = pauses[24 + k - 1].cells;
        EXPECT_EQ(pauses[24 + k - 1].at + pauses[24 + k - 1].pauseMs, 1200 + 50 * k);
        for (int row = 1; row <= k; ++row)
            EXPECT_TRUE(rowIs(screen, row, blanks, kBlack, kBlack)) << "wipe " << k << " row " << row;
        // The row below the wiped ones must still show its text or blanks on magenta, which proves
        // that the wipe takes one row per pause.
        if (k < 24) {
            EXPECT_TRUE(rowIs(screen, k + 1, k + 1 <= 2 ? blanks : kConcentrating, kWhite, kMagenta))
                << "wipe " << k;
        }
    }
    // The text to the right of column 38 and the blue at column 80 must outlast both the fill and
    // the wipe.
    EXPECT_EQ(con.text(39, 5, 4), "│MAP");
    EXPECT_EQ(con.cell(80, 1).background(), kBlue);
    // Even without orders each planet index takes one bar step: 26 from 1.
    EXPECT_EQ(g.state.thinkingBarPos, 8);
    EXPECT_TRUE(rng.requests().empty());
}

TEST(ThinkingBar, BlocksMoveInwardFromTheEndsAndStartAgain) {
    testing::ScriptedGame t;
    t.s().thinkingBarPos = 1;
    t.con.setBackground(kMagenta);
    t.con.moveCursor(39, 1);
    t.con.write("│");
    struct Spot {
        int step, left, right;
    };
    // The left block goes from 1 to 19 and the right one mirrors it at 39 minus that. Step 18
    // brings them together at 19 and 20, step 19 puts them back at 1 and 38, and the round repeats
    // every 19 steps.
    const Spot spots[] = {{1, 2, 37},  {2, 3, 36},  {17, 18, 21}, {18, 19, 20},
                          {19, 1, 38}, {20, 2, 37}, {37, 19, 20}, {38, 1, 38}};
    int previousLeft = 1;
    std::size_t next = 0;
    for (int step = 1; step <= 40; ++step) {
        thinkingStep(t.game);
        std::vector<int> blocks;
        for (int c = 1; c <= 38; ++c) {
            const Cell& cell = t.con.cell(c, 1);
            EXPECT_EQ(cell.foreground(), kWhite);
            EXPECT_EQ(cell.background(), kMagenta);
            if (cell.ch == glyph::kBlock) {
                blocks.push_back(c);
            } else {
                EXPECT_EQ(cell.ch, glyph::kShade) << "step " << step << " column " << c;
            }
        }
        ASSERT_EQ(blocks.size(), 2u) << "step " << step;
        EXPECT_EQ(blocks[0] + blocks[1], 39);
        EXPECT_EQ(blocks[0], previousLeft == 19 ? 1 : previousLeft + 1) << "step " << step;
        EXPECT_EQ(t.s().thinkingBarPos, blocks[0]);
        previousLeft = blocks[0];
        if (next < std::size(spots) && spots[next].step == step) {
            EXPECT_EQ(blocks[0], spots[next].left) << "step " << step;
            EXPECT_EQ(blocks[1], spots[next].right) << "step " << step;
            ++next;
        }
        EXPECT_EQ(t.con.text(39, 1, 1), "│");
    }
    // Without this, a row of the table whose step was passed over would go unchecked and the test
    // would still succeed.
    EXPECT_EQ(next, std::size(spots));
}

}  // namespace
}  // namespace nebula
