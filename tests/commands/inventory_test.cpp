/*
 * Sends ten ships from A through the real order command, then checks the inventory screen cell by
 * cell against the standings panel. Both read the same game state, so the order has to run first:
 * only then do the ships left and the ships at the start of the year differ.
 */
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/test_game.h"

namespace nebula {
namespace {

TEST(InventoryStatus, ShowsShipsLeftAfterThisTurnsOrders) {
    testing::ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 2);
    s.planet(14).owner = 1;  // N
    s.planet(14).ships = s.planet(14).shipsAvailable = 50;
    s.shipsShown[14] = 50;
    s.planet(7).owner = kDestroyed;  // G
    t.con.typeLine("A");
    t.con.typeLine("J");
    t.con.typeLine("10");
    sendFleet(t.game);

    // This empty line is the Enter the closing prompt waits for; no keys left afterwards proves it
    // was read.
    t.con.typeLine("");
    showInventoryStatus(t.game);
    EXPECT_EQ(t.con.keysLeft(), 0u);  // waited for Enter
    auto text = [&](int column, int row, int length) { return t.con.text(column, row, length); };
    auto at = [&](int column, int row) { return t.con.cell(column, row); };

    EXPECT_EQ(text(1, 1, 37), "PLT OWNR PRD RMNG │ PLT OWNR PRD RMNG");
    EXPECT_EQ(at(1, 1).foreground(), kWhite);
    EXPECT_EQ(at(1, 1).background(), kCyan);
    EXPECT_EQ(text(1, 2, 38), "──────────────────┴────────────────── ");
    EXPECT_EQ(at(37, 2).background(), kCyan);
    EXPECT_EQ(text(1, 4, 17), "═A═  1   12    90");
    EXPECT_EQ(text(21, 4, 17), "═N═  1   5     50");
    // The two entries fill columns 1 to 17 and 21 to 37, so these are the first and last cells of
    // each.
    for (int column : {1, 17, 21, 37}) {
        EXPECT_EQ(at(column, 4).foreground(), kYellow) << column;
        EXPECT_EQ(at(column, 4).background(), kBlue) << column;
    }
    EXPECT_EQ(at(1, 5).foreground(), kBlack);  // B, the other human's
    EXPECT_EQ(at(1, 5).background(), kBlack);
    EXPECT_EQ(at(1, 13).background(), kBlack);  // J, the computer's
    EXPECT_EQ(text(1, 10, 17), "═G═  »»N O V A«« ");
    EXPECT_EQ(at(1, 10).foreground(), kYellow);
    EXPECT_EQ(at(1, 10).background(), kBrown);
    EXPECT_EQ(text(1, 17, 38), "══════════INVENTORY STATUS═══════════ ");
    EXPECT_EQ(at(11, 17).foreground(), kWhite);
    EXPECT_EQ(at(11, 17).background(), kMagenta);
    EXPECT_EQ(text(1, 18, 38), std::string(38, ' '));
    // The row holds only spaces, so its colour is the one thing that shows it was drawn.
    for (int column = 1; column <= 38; ++column) EXPECT_EQ(at(column, 18).background(), kMagenta) << column;
    EXPECT_EQ(text(13, 24, 15), "─═PRESS ENTER═─");
    EXPECT_EQ(at(13, 24).foreground(), kYellow);
    EXPECT_TRUE(at(13, 24).blinking());
    EXPECT_EQ(at(13, 24).background(), kMagenta);

    // The standings panel still shows the ships of the start of the year.
    drawStandingsPanel(t.game);
    EXPECT_EQ(t.con.text(1, 4, 17), "═A═  1   12   100");
    // Production 12 + 5 = 17, over 2 planets 8.50; ships 100 + 50 = 150, the ten sent still
    // counted.
    EXPECT_EQ(t.con.text(1, 18, 37), "PL: 2 │ PRD: 17 │ AV: 8.50 │ SH:  150");
}

}  // namespace
}  // namespace nebula
