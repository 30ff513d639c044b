/*
 * Checks what landFleet does to ship counts, the sighting log and the screen when a fleet reaches
 * a planet of its own side. A landing is staged by filling a fleet slot, queuing the Enter that
 * the report waits for, and calling landFleet on that slot. The report is judged from snapshots
 * taken at the key wait, because the panel is blank again once the call returns.
 */
#include <gtest/gtest.h>

#include "update/update.h"
#include "update/update_rig.h"

namespace nebula {
namespace {

using testing::Rig;

struct Landing : ::testing::Test {
    Rig<ScriptedRandom> t{std::vector<int>{}, 7u};
    // Has to stay below t: members are initialised in the order of their declaration, and this
    // reference comes from the rig.
    std::vector<testing::Snapshot>& atPrompt = t.snapshotAtWaits();

    // The Enter must be queued before landFleet runs, since the report waits for it. After
    // placeFleet, fleetCount is the slot just filled.
    void land(int planet, int ships) {
        testing::placeFleet(t.planet(planet), t.planet(planet).owner, ships, -1);
        t.con.typeLine("");
        landFleet(t.game, planet, t.planet(planet).fleetCount);
    }
};

TEST_F(Landing, HumanReinforcementJoinsTheShipsAndWaitsForEnter) {
    land(1, 25);
    const Planet& p = t.planet(1);
    EXPECT_EQ(p.ships, 125);
    EXPECT_EQ(p.shipsAvailable, 125);
    EXPECT_EQ(p.fleetShips[1], 0);
    EXPECT_EQ(p.fleetEta[1], -1);
    EXPECT_EQ(t.s().shipLog[1].seenShips, 125);
    EXPECT_EQ(t.s().shipLog[1].seenYear, 2301);

    ASSERT_EQ(atPrompt.size(), 1u);
    const auto& shot = atPrompt[0];
    EXPECT_TRUE(shot.hasAt(3, 5, "ALICE..."));
    EXPECT_EQ(shot.cell(3, 5).foreground(), kWhite);
    EXPECT_TRUE(shot.hasAt(7, 9, " 25 SHIPS HAVE ARRIVED AT"));
    EXPECT_EQ(shot.cell(9, 9).foreground(), kYellow);
    EXPECT_EQ(shot.cell(11, 9).foreground(), kGreen);
    EXPECT_TRUE(shot.hasAt(15, 13, "PLANET A"));
    EXPECT_EQ(shot.cell(15, 13).foreground(), kGreen);
    EXPECT_TRUE(shot.hasAt(13, 24, "─═PRESS ENTER═─"));
    EXPECT_EQ(shot.cell(13, 24).foreground(), kYellow);
    EXPECT_TRUE(shot.cell(13, 24).blinking());
    const Cell flashed = shot.cell(p.column, p.row);
    EXPECT_EQ(flashed.ch, 'A');
    EXPECT_EQ(flashed.background(), kMagenta);
    EXPECT_TRUE(flashed.blinking());

    EXPECT_EQ(t.con.keysLeft(), 0u);
    const Cell& after = t.con.cell(p.column, p.row);
    EXPECT_EQ(after.foreground(), kBlue);
    EXPECT_EQ(after.background(), kBlack);
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(t.con.text(1, row, 38), std::string(38, ' '));
}

// Planet C really grows from 10 to 40 ships, but the log counts only what was reported: 30 on top
// of nothing for C, and 7 + 30 = 37 for D.
TEST_F(Landing, ComputerLandingIsAnIntelligenceReportAndAddsToTheSighting) {
    t.s().shipLog[3] = {kNeverSeen, 0};
    t.s().shipLog[4] = {7, 2290};
    land(3, 30);
    land(4, 30);
    EXPECT_EQ(t.planet(3).ships, 40);
    EXPECT_EQ(t.planet(3).shipsAvailable, 40);
    // A sighting never made starts from 0; an old one grows by the landing.
    EXPECT_EQ(t.s().shipLog[3].seenShips, 30);
    EXPECT_EQ(t.s().shipLog[4].seenShips, 37);
    EXPECT_EQ(t.s().shipLog[4].seenYear, 2301);

    ASSERT_EQ(atPrompt.size(), 2u);
    const auto& shot = atPrompt[0];
    EXPECT_TRUE(shot.hasAt(6, 3, "INTELLIGENCE REPORTS THAT"));
    EXPECT_EQ(shot.cell(6, 3).foreground(), kRed);
    EXPECT_TRUE(shot.hasAt(14, 6, " 30 SHIPS"));
    EXPECT_EQ(shot.cell(15, 6).foreground(), kYellow);
    EXPECT_TRUE(shot.hasAt(13, 9, "HAVE ARRIVED AT"));
    EXPECT_EQ(shot.cell(13, 9).foreground(), kRed);
    EXPECT_TRUE(shot.hasAt(15, 12, "PLANET C"));
    EXPECT_EQ(shot.cell(15, 12).foreground(), kYellow);
    EXPECT_TRUE(shot.hasAt(13, 24, "─═PRESS ENTER═─"));
    EXPECT_EQ(t.con.cell(t.planet(3).column, t.planet(3).row).foreground(), kComputerColour);
}

// 30000 + 10000 would be 40000, so the planet's two counts and the logged one must each stop at
// the limit instead of wrapping round.
TEST_F(Landing, LargeLandingStopsAt32767AndWidensTheCount) {
    Planet& p = t.planet(1);
    p.ships = p.shipsAvailable = 30000;
    t.s().shipLog[1].seenShips = 30000;
    land(1, 10000);
    EXPECT_EQ(p.ships, kMaxShips);
    EXPECT_EQ(p.shipsAvailable, kMaxShips);
    EXPECT_EQ(t.s().shipLog[1].seenShips, kMaxShips);
    ASSERT_EQ(atPrompt.size(), 1u);
    EXPECT_TRUE(atPrompt[0].hasAt(7, 9, "10000 SHIPS HAVE ARRIVED AT"));
}

}  // namespace
}  // namespace nebula
