/*
 * Checks battles at three levels: whole fights through fightBattle, single volleys through
 * defenderVolley and attackerVolley, and the status panel through showBattleStatus. The random
 * source is a script, so the rolls must be listed in the exact order in which the code draws them;
 * one roll too many or too few shifts the meaning of those after it. For whole fights the rolls of
 * the event screen come first, and an Enter is queued for the closing report. Checking that no
 * roll remains shows that the script and the code agree on the number of draws.
 */
#include <gtest/gtest.h>

#include <utility>

#include "update/update.h"
#include "update/update_rig.h"

namespace nebula {
namespace {

using testing::Rig;

// Takes the first list by value, so the caller's list is left as it was and the joined copy is
// returned.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A volley scores base + extra + 1 hits, where extra is drawn below q, the firing side's ships
// divided by d. The planet's first volley rolls 0, 2, 0: d = 8 + 0, q = 5 / 8 = 0, hits 2 + 0 + 1
// = 3, so the fleet falls from 6 to 3. Two rolls follow for each hit, the first for the pitch of
// the shot. The fleet answers with 1 + 0 + 1 = 2 hits, and 5 ships become 3.
TEST(Battle, DefenceFoughtStepByStep) {
    // ALICE's planet A with 5 ships against 6 ships of the computer.
    const std::vector<int> rolls = {
        250,                               // opening pause 750 ms
        10,                                // exchange 1
        0,   2,  0, 0, 5, 449, 6, 100, 7,  // planet: d 8, q 0, 3 hits
        20,                                //
        4,   1,  0, 0, 8, 149, 9,          // fleet: d 12, q 0, 2 hits
        30,                                //
        40,                                // exchange 2
        0,   4,  0, 1, 3, 2,   4, 3,   5,  // planet: 5 hits, only 3 ships left
        50,  60,                           // the fleet is gone and does not fire
    };
    Rig<ScriptedRandom> t(concat(testing::eventScreenRolls(), rolls));
    Planet& p = t.planet(1);
    p.ships = p.shipsAvailable = 5;
    testing::placeFleet(p, 0, 6, -1);

    std::vector<std::pair<std::string, std::string>> shown;
    bool fighting = false;
    // Recording starts at the opening pause of 500 + 250 = 750 ms, which keeps the event screen's
    // own pauses out. A pair equal to the last one is dropped, so the list holds one entry for
    // each change of either count, however many pauses lie between.
    t.con.onPause = [&](int ms) {
        if (ms == 750) fighting = true;
        if (!fighting) return;
        std::pair<std::string, std::string> now{t.con.text(5, 5, 4), t.con.text(25, 12, 4)};
        if (shown.empty() || shown.back() != now) shown.push_back(now);
    };
    auto& atPrompt = t.snapshotAtWaits();
    t.con.typeLine("");
    fightBattle(t.game, 1, 1);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"   6", "   5"}, {"   5", "   5"}, {"   4", "   5"}, {"   3", "   5"},
        {"   3", "   4"}, {"   3", "   3"}, {"   2", "   3"}, {"   1", "   3"},
        {"   0", "   3"}, {"    ", "    "},  // the panel cleared after the report
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(t.rng.remaining(), 0u);
    // The requests pin the ranges as well as the order: the base roll is drawn from 5 for the
    // planet but from 3 for the fleet, and the extra roll is requested even when q is 0.
    EXPECT_EQ(t.rng.requests(),
              concat(testing::eventScreenRequests(),
                     {1000, 100, 5,  5,   0,   450, 50, 450, 50,  450, 50,  100, 5,   3,  0,   150,
                      50,   150, 50, 100, 100, 5,   5,  0,   450, 50,  450, 50,  450, 50, 100, 100}));

    std::vector<int> shots;
    // Shots are told from the event screen's tones by their length of 10 ms.
    for (const auto& tone : t.con.tones())
        if (tone.lengthMs == 10) shots.push_back(tone.hertz);
    // The planet's shots sound at 137 plus the roll, as in 137 + 449 = 586, and the fleet's at 37
    // plus the roll, as in 37 + 149 = 186. The last three belong to the planet's second volley,
    // cut from 5 hits to the 3 ships left.
    EXPECT_EQ(shots, (std::vector<int>{137, 586, 237, 37, 186, 138, 139, 140}));

    EXPECT_EQ(p.owner, 1);
    EXPECT_EQ(p.ships, 3);
    EXPECT_EQ(p.shipsAvailable, 3);
    EXPECT_EQ(p.fleetShips[1], 0);
    EXPECT_EQ(t.s().shipLog[1].seenShips, 3);
    EXPECT_EQ(t.s().shipLog[1].seenYear, 2301);

    ASSERT_EQ(atPrompt.size(), 1u);
    const auto& shot = atPrompt[0];
    EXPECT_TRUE(shot.hasAt(1, 4, "ADMIRAL DORKO"));
    EXPECT_EQ(shot.cell(1, 4).foreground(), kComputerColour);
    EXPECT_TRUE(shot.hasAt(15, 11, "CAPTAIN ALICE"));
    EXPECT_EQ(shot.cell(15, 11).foreground(), kBlue);
    EXPECT_EQ(shot.cell(28, 12).background(), kMagenta);  // the planet has more ships
    EXPECT_EQ(shot.cell(8, 5).background(), kBlack);
    EXPECT_TRUE(shot.hasAt(1, 8, "ADMIRAL DORKO IS THWARTED!"));
    EXPECT_EQ(shot.cell(1, 8).foreground(), kLightRed);
    EXPECT_TRUE(shot.hasAt(13, 24, "─═PRESS ENTER═─"));
    EXPECT_TRUE(shot.cell(13, 24).blinking());

    // Afterwards the letter is back in the defender's colour, the panel empty.
    EXPECT_EQ(t.con.cell(p.column, p.row).ch, 'A');
    EXPECT_EQ(t.con.cell(p.column, p.row).foreground(), kBlue);
    EXPECT_EQ(t.con.cell(p.column, p.row).background(), kBlack);
    EXPECT_EQ(t.con.text(1, 8, 38), std::string(38, ' '));
}

// With no ships on the planet one exchange decides the fight, and the 7 attackers settle without
// loss. The last line of the report depends on the attacker: GAINED for a human, TAKEN for the
// computer.
TEST(Battle, TakeoverOfAnEmptyPlanet) {
    struct Case {
        int planet, defender, attacker;
        std::string takesOver, production;
    };
    const Case cases[] = {
        {3, 0, 2, "CAPTAIN BOB TAKES OVER!", " 5 PRODUCTION GAINED!"},
        {1, 1, 2, "CAPTAIN BOB TAKES OVER!", "12 PRODUCTION GAINED!"},
        {2, 2, 0, "ADMIRAL DORKO TAKES OVER!", "12 PRODUCTION TAKEN!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takesOver + c.production);
        // No planet volley; the fleet's volley finds nothing to hit.
        Rig<ScriptedRandom> t(concat(testing::eventScreenRolls(), {0, 0, 0, 0, 2, 0, 0}));
        Planet& p = t.planet(c.planet);
        ASSERT_EQ(p.owner, c.defender);
        p.ships = p.shipsAvailable = 0;
        testing::placeFleet(p, c.attacker, 7, -1);
        auto& atPrompt = t.snapshotAtWaits();
        t.con.typeLine("");
        fightBattle(t.game, c.planet, 1);

        EXPECT_EQ(t.rng.remaining(), 0u);
        EXPECT_EQ(p.owner, c.attacker);
        EXPECT_EQ(p.ships, 7);
        EXPECT_EQ(p.shipsAvailable, 7);
        EXPECT_EQ(p.fleetShips[1], 0);
        EXPECT_EQ(t.s().shipLog[c.planet].seenShips, 7);
        EXPECT_EQ(t.s().shipLog[c.planet].seenYear, 2301);
        ASSERT_EQ(atPrompt.size(), 1u);
        EXPECT_TRUE(atPrompt[0].hasAt(1, 8, c.takesOver));
        EXPECT_EQ(atPrompt[0].cell(1, 8).foreground(), kLightGreen);
        EXPECT_TRUE(atPrompt[0].hasAt(9, 9, c.production));
        EXPECT_EQ(atPrompt[0].cell(9, 9).foreground(), kYellow);
        EXPECT_EQ(t.con.cell(p.column, p.row).foreground(), sideColour(c.attacker));
    }
}

// The planet is the target when the fleet fires and the fleet when the planet fires; the firing
// side loses nothing.
TEST(Battle, VolleysHitBaseRollPlusUpToATenthOfTheFiringSide) {
    struct Case {
        bool planetFires;
        int planetShips, fleetShips;
        std::vector<int> rolls;  // divisor, base, extra
        int planetAfter, fleetAfter;
    };
    const Case cases[] = {
        {true, 100, 50, {2, 4, 9}, 100, 36},    // d 10, q 10: 4 + 9 + 1 = 14
        {true, 100, 3, {2, 4, 9}, 100, 0},      // never more than the fleet has
        {true, 7, 50, {0, 0, 0}, 7, 49},        // q 0: at least one hit
        {false, 50, 100, {0, 2, 11}, 36, 100},  // d 8, q 12: 2 + 11 + 1 = 14
        {false, 0, 100, {0, 2, 11}, 0, 100},    // nothing to hit
        {false, 50, 5, {4, 0, 0}, 49, 5},       // q 0: at least one hit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.planetShips << " vs " << c.fleetShips);
        // Only one of the two differences is above 0, so the sum is the number of ships really
        // lost, after the cap.
        const int hits = (c.planetShips - c.planetAfter) + (c.fleetShips - c.fleetAfter);
        std::vector<int> rolls = c.rolls;
        // Each ship lost draws a pitch roll and a pause roll. In the case of 100 against 3 the
        // formula gives 14 hits, yet only 3 pairs are supplied, so drawing for hits beyond the cap
        // would break the script.
        for (int n = 0; n < hits; ++n) rolls.insert(rolls.end(), {0, 1});
        Rig<ScriptedRandom> t(rolls);
        Planet& p = t.planet(3);
        p.ships = static_cast<std::int16_t>(c.planetShips);
        testing::placeFleet(p, 1, c.fleetShips, -1);
        if (c.planetFires) {
            defenderVolley(t.game, 3, 1);
        } else {
            attackerVolley(t.game, 3, 1);
        }
        EXPECT_EQ(t.rng.remaining(), 0u);
        EXPECT_EQ(p.ships, c.planetAfter);
        EXPECT_EQ(p.fleetShips[1], c.fleetAfter);
        EXPECT_EQ(static_cast<int>(t.con.tones().size()), hits);
        EXPECT_EQ(t.con.now(), hits * 11);  // 10 ms shot, 1 ms pause
    }
}

// Equal counts leave both sides black; the highlight needs a real lead.
TEST(Battle, StatusHighlightsOnlyTheStrictlyStrongerSide) {
    struct Case {
        int fleet, ships;
        Colour fleetBackground, shipsBackground;
        std::string fleetText, shipsText;
    };
    const Case cases[] = {
        {9, 3, kMagenta, kBlack, "   9", "   3"},
        {3, 9, kBlack, kMagenta, "   3", "   9"},
        {4, 4, kBlack, kBlack, "   4", "   4"},
        {-2, 4, kBlack, kMagenta, "   0", "   4"},       // never shown below 0
        {12345, 40, kMagenta, kBlack, "12345", "  40"},  // widens past 4 columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fleetText + " vs " + c.shipsText);
        Rig<ScriptedRandom> t;
        Planet& p = t.planet(1);
        p.ships = static_cast<std::int16_t>(c.ships);
        testing::placeFleet(p, 2, c.fleet, -1);
        showBattleStatus(t.game, 1, 1);
        // A negative count is not just hidden on the screen: showing the status also writes 0 back
        // into the fleet slot.
        EXPECT_EQ(p.fleetShips[1], std::max(0, c.fleet));
        EXPECT_EQ(t.con.text(5, 5, static_cast<int>(c.fleetText.size())), c.fleetText);
        EXPECT_EQ(t.con.text(25, 12, static_cast<int>(c.shipsText.size())), c.shipsText);
        EXPECT_EQ(t.con.cell(5, 5).background(), c.fleetBackground);
        EXPECT_EQ(t.con.cell(25, 12).background(), c.shipsBackground);
        EXPECT_EQ(t.con.cell(5, 5).foreground(), kWhite);
        EXPECT_EQ(t.con.cell(1, 4).foreground(), kGreen);
        EXPECT_EQ(t.con.cell(15, 11).foreground(), kBlue);
    }
}

// The rank of 25 characters, a space and the name of 15 make 41, so the text starting at column 15
// ends at column 55, well beyond the panel's 38 columns. It is neither cut nor wrapped.
TEST(Battle, LongRankAndNameRunOnPastThePanel) {
    Rig<ScriptedRandom> t;
    t.s().player(1).rank.assign("GRAND SUPREME FLEET MARSH");
    t.s().player(1).name.assign("MAXIMILIANNNNNN");
    Planet& p = t.planet(1);
    testing::placeFleet(p, 0, 5, -1);
    showBattleStatus(t.game, 1, 1);
    EXPECT_EQ(t.con.text(15, 11, 41), "GRAND SUPREME FLEET MARSH MAXIMILIANNNNNN");
}

}  // namespace
}  // namespace nebula
