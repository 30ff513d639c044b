/*
 * Fills the ship log with counts, a zero, unseen planets and a nova, runs showShipLogs once and
 * checks the text, colours, tones and timing of the screen.
 */
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/test_game.h"

namespace nebula {
namespace {

TEST(ShipLogs, ListsEverySightingInItsOwnersColour) {
    testing::ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 2);
    s.year = 2004;
    // An entry holds the number of ships seen, then the year of the sighting.
    s.shipLog[1] = {25, 2000};
    s.shipLog[2] = {1234, 2003};
    s.shipLog[3] = {kNeverSeen, 2000};
    s.planet(4).owner = kDestroyed;
    s.planet(4).column = -1;
    s.planet(4).row = -1;
    s.shipLog[4] = {kNovaSeen, 2003};
    s.shipLog[5] = {0, 2002};
    s.planet(14).owner = 2;
    s.shipLog[14] = {7, 2003};
    s.shipLog[26] = {kNeverSeen, 2000};
    t.con.typeLine("");
    long long promptAt = -1;
    t.con.onWait = [&] { promptAt = t.con.now(); };
    showShipLogs(t.game);

    EXPECT_EQ(t.con.text(1, 1, 38), "    ─═SHIP LOGS FOR 2004 A.D.═─       ");
    EXPECT_EQ(t.con.cell(37, 1).background(), kMagenta);
    EXPECT_EQ(t.con.cell(38, 1).background(), kBlack);
    struct Line {
        int column, row;
        Colour colour;
        const char* text;
    };
    // Thirteen planets to a column: A to M on rows 3 to 15 from column 1, N to Z on the same rows
    // from column 21.
    const Line lines[] = {
        {1, 3, kBlue, "A=   25 (YR 2000)"},
        {1, 4, kGreen, "B= 1234 (YR 2003)"},
        {1, 5, kComputerColour, "C= ???? (YR 2000)"},
        {1, 6, kWhite, "D= NOVA (YR 2003)"},
        {1, 7, kComputerColour, "E=    0 (YR 2002)"},
        {21, 3, kGreen, "N=    7 (YR 2003)"},
        {21, 15, kComputerColour, "Z= ???? (YR 2000)"},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(t.con.text(l.column, l.row, 18), std::string(l.text) + " ");
        EXPECT_EQ(t.con.cell(l.column, l.row).foreground(), l.colour) << l.text;
        EXPECT_EQ(t.con.cell(l.column, l.row).background(), kBlack) << l.text;
    }
    EXPECT_EQ(t.con.text(13, 24, 15), "─═PRESS ENTER═─");
    EXPECT_EQ(t.con.tones().size(), 26u);
    for (const ToneRecord& r : t.con.tones()) {
        EXPECT_EQ(r.hertz, 200);
        EXPECT_EQ(r.lengthMs, 20);
    }
    // Each planet takes 50 ms, of which the tone is 20, so Enter is awaited at 1300 ms.
    EXPECT_EQ(promptAt, 26 * 50);
}

}  // namespace
}  // namespace nebula
