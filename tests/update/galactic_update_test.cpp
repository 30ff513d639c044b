/*
 * Runs galacticUpdate over whole years and checks how its stages follow one another: drift and
 * production planet by planet, black holes over the fleet slots, arrivals and battles, then storms
 * and novae, and finally the bookkeeping and the banner. Random values are queued by the range
 * they are drawn from, so a test can script the 0..99 rolls without listing those of other ranges.
 * YearRolls puts these rolls in drawing order, and the Update fixture feeds them in and answers
 * key waits with Enter. Tests that loop over cases build a new rig each time, so nothing carries
 * over.
 */
#include <gtest/gtest.h>

#include <map>

#include "update/update.h"
#include "update/update_rig.h"

namespace nebula {
namespace {

using testing::RollsByRange;
using testing::Snapshot;

// The yearly rolls of 0..99, in the order the update draws them: one
// production roll per planet, one black-hole roll per fleet slot (on
// planets that exist), one storm roll per planet and a second roll after a
// storm roll of 0. Rolls not named are quiet. The pauses of a battle draw
// from 0..99 as well, three per exchange, between the black holes and the
// storms.
struct YearRolls {
    // By planet number. Low rolls such as 0 and 1 lower production by 1 and 99 raises it by 1.
    std::map<int, int> production;
    // One entry for each fleet slot, in order of planet and then slot; 50 is quiet and 99 strikes.
    // The number of entries must match the fleets placed, or the storm rolls after them shift.
    std::vector<int> blackHoles;
    // Needed when a later roll matters: without these fillers a battle would use up the values
    // meant for the storms.
    int battlePauses = 0;
    // By planet number: 99 brings a photon storm, 0 leads to the second roll that may bring a
    // nova.
    std::map<int, int> storm;
    // Set an entry only together with a storm roll of 0 for the same planet. The update draws this
    // roll in no other case, so a stray entry would be taken as the next planet's storm roll.
    std::map<int, int> second;

    // Flattens the rolls into the single queue that serves the range 100. The order of the
    // insertions is the order of the draws and has to change with it.
    std::vector<int> values() const {
        std::vector<int> v;
        for (int i = 1; i <= kPlanetCount; ++i) v.push_back(get(production, i));
        v.insert(v.end(), blackHoles.begin(), blackHoles.end());
        v.insert(v.end(), static_cast<std::size_t>(battlePauses), 50);
        for (int i = 1; i <= kPlanetCount; ++i) {
            v.push_back(get(storm, i));
            if (second.count(i)) v.push_back(second.at(i));
        }
        return v;
    }
    // Falls back to 50, a roll that makes nothing happen.
    static int get(const std::map<int, int>& m, int i) { return m.count(i) ? m.at(i) : 50; }
};

// Starts from the rig's standard game: planets 1 and 2 belong to the humans with 100 ships and a
// production of 12, while the computer planets used here have 10 ships and a production of 5.
struct Update : ::testing::Test {
    testing::Rig<RollsByRange> t;
    Update() { t.alwaysEnter(); }
    void run(const YearRolls& rolls = {}) {
        t.rng.queue(100, rolls.values());
        galacticUpdate(t.game);
    }
    // Keeps ship counts where they start, so that later losses can be checked without adding a
    // year's output.
    void noProduction() {
        for (int i = 1; i <= kPlanetCount; ++i) t.planet(i).production = 0;
    }
};

// A destroyed planet draws no drift but still draws its production and storm rolls, which keeps
// the count at 26 for each. Planet 7's second roll comes at once, before planet 8's storm roll.
TEST_F(Update, DrawsInTheOrderWritten) {
    t.planet(5).owner = kDestroyed;
    t.planet(5).column = t.planet(5).row = -1;
    testing::placeFleet(t.planet(2), 1, 20, 3);
    YearRolls rolls;
    rolls.blackHoles = {50};
    rolls.storm[7] = 0;  // a roll of 1 asks for a second roll
    rolls.second[7] = 50;
    run(rolls);

    std::vector<int> expected;
    for (int i = 1; i <= kPlanetCount; ++i) {
        // Two draws from 9, for column and row, come just before the same planet's production
        // roll.
        if (i != 5) expected.insert(expected.end(), {9, 9});
        expected.push_back(100);
    }
    expected.push_back(100);
    for (int i = 1; i <= kPlanetCount; ++i) {
        expected.push_back(100);
        if (i == 7) expected.push_back(100);
    }
    EXPECT_EQ(t.rng.requestsWithout(1000), expected);
    EXPECT_EQ(t.planet(7).owner, 0);
    EXPECT_EQ(t.s().currentPlayer, 2);
}

// Ships grow by the old production before it changes: planet 1 gets 100 + 12 = 112 ships and only
// then drops to 11. Destroyed planet 5 still gains its 5 ships, but its roll of 99 changes
// nothing. Planet 6 cannot fall below 0, and as nothing changed it is not listed either.
TEST_F(Update, ProductionIsAddedAndChangesAreListed) {
    auto& shots = t.snapshotAtPauses(2000);
    t.planet(6).production = 0;
    t.planet(5).owner = kDestroyed;
    t.planet(5).column = t.planet(5).row = -1;
    t.planet(5).ships = t.planet(5).shipsAvailable = 0;
    YearRolls rolls;
    rolls.production = {{1, 0}, {3, 99}, {4, 1}, {5, 99}, {6, 1}};
    run(rolls);

    struct Expect {
        int planet, production, ships;
    };
    for (const Expect& e : {Expect{1, 11, 112}, Expect{3, 6, 15}, Expect{4, 4, 15}, Expect{5, 5, 5},
                            Expect{6, 0, 10}, Expect{7, 5, 15}}) {
        SCOPED_TRACE(e.planet);
        EXPECT_EQ(t.planet(e.planet).production, e.production);
        EXPECT_EQ(t.planet(e.planet).ships, e.ships);
        EXPECT_EQ(t.planet(e.planet).shipsAvailable, e.ships);
        EXPECT_EQ(t.s().shipsShown[e.planet], e.ships);
    }

    ASSERT_EQ(shots.size(), 1u);
    const Snapshot& shot = shots[0];
    EXPECT_TRUE(shot.hasAt(2, 2, "──══PRODUCTION MODIFICATIONS══──"));
    EXPECT_EQ(shot.cell(2, 2).foreground(), kWhite);
    EXPECT_TRUE(shot.hasAt(1, 4, "PLANET: A     CHANGE: ▼"));
    EXPECT_EQ(shot.cell(1, 4).foreground(), kBlue);
    EXPECT_TRUE(shot.hasAt(1, 5, "PLANET: C     CHANGE: ▲"));
    EXPECT_EQ(shot.cell(1, 5).foreground(), kComputerColour);
    EXPECT_TRUE(shot.hasAt(1, 6, "PLANET: D     CHANGE: ▼"));
    EXPECT_EQ(shot.rows[7].substr(0, 38), std::string(38, ' '));
}

// Rows 4 to 24 hold 21 lines. With 26 changes the 22nd, V, overwrites A in row 4 and Z ends in row
// 8, while F to U keep their first places in rows 9 to 24.
TEST_F(Update, ChangesBeyondTwentyOneStartAgainFromRowFourAndLeaveTheMapAlone) {
    auto& shots = t.snapshotAtPauses(2000);
    YearRolls rolls;
    for (int i = 1; i <= kPlanetCount; ++i) rolls.production[i] = 99;
    run(rolls);

    ASSERT_EQ(shots.size(), 1u);
    const Snapshot& shot = shots[0];
    EXPECT_TRUE(shot.hasAt(1, 4, "PLANET: V     CHANGE: ▲"));
    EXPECT_TRUE(shot.hasAt(1, 8, "PLANET: Z     CHANGE: ▲"));
    EXPECT_TRUE(shot.hasAt(1, 9, "PLANET: F     CHANGE: ▲"));
    EXPECT_TRUE(shot.hasAt(1, 24, "PLANET: U     CHANGE: ▲"));
    EXPECT_TRUE(shot.hasAt(2, 2, "──══PRODUCTION MODIFICATIONS══──"));
    // Right of the panel there is nothing but the 26 planets' circles, each
    // on its planet's cell.
    int circles = 0;
    for (int row = 1; row <= 24; ++row) {
        for (int col = 39; col <= 80; ++col) {
            const int ch = shot.cell(col, row).ch;
            EXPECT_TRUE(ch == ' ' || ch == glyph::kCircle) << col << "," << row;
            if (ch == glyph::kCircle) ++circles;
        }
    }
    EXPECT_EQ(circles, kPlanetCount);
    for (int i = 1; i <= kPlanetCount; ++i)
        EXPECT_EQ(shot.cell(t.planet(i).column, t.planet(i).row).ch, glyph::kCircle);
}

// A draw from 0..8 stands for a step of draw minus 5: 4 is -1, 5 is 0 and 6 is +1. So {4, 6} moves
// (70, 10) to (69, 11), whereas {8, 0} would be +3 and -5 and counts as no step.
TEST_F(Update, DriftStaysOnTheMapAndOffOtherPlanets) {
    struct Case {
        int column, row;
        std::vector<int> draws;
        int endColumn, endRow;
    };
    const Case cases[] = {
        {79, 24, {6, 6}, 79, 24},  // a corner stays a corner
        {40, 1, {4, 4}, 40, 1},
        {70, 10, {4, 6}, 69, 11},
        {70, 10, {8, 0}, 70, 10},  // steps other than -1..1 are no step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.column << "," << c.row);
        testing::Rig<RollsByRange> r;
        r.planet(1).column = static_cast<std::int16_t>(c.column);
        r.planet(1).row = static_cast<std::int16_t>(c.row);
        // Planet 1 drifts first, so the two queued draws are its own.
        r.rng.queue(9, c.draws);
        galacticUpdate(r.game);
        EXPECT_EQ(r.planet(1).column, c.endColumn);
        EXPECT_EQ(r.planet(1).row, c.endRow);
    }
}

// Planet 1 draws {5, 5} and stays. Planet 2 draws {4, 5} and lands on it at (70, 3), then draws
// {5, 6} and moves from there to (70, 4), not from its old cell. That extra pair makes 2 * 26 + 2
// draws. A destroyed planet 1 draws nothing and blocks nothing, even though its position is still
// set here, so planet 2 stays at (70, 3).
TEST_F(Update, DriftOntoAnEarlierPlanetWalksOnFromThere) {
    for (bool firstDestroyed : {false, true}) {
        SCOPED_TRACE(firstDestroyed);
        testing::Rig<RollsByRange> r;
        r.planet(1).column = 70;
        r.planet(1).row = 3;
        if (firstDestroyed) r.planet(1).owner = kDestroyed;
        r.planet(2).column = 71;
        r.planet(2).row = 3;
        // Planet 2 steps left onto planet 1's cell, then down.
        r.rng.queue(9, firstDestroyed ? std::vector<int>{4, 5, 5, 6} : std::vector<int>{5, 5, 4, 5, 5, 6});
        galacticUpdate(r.game);
        EXPECT_EQ(r.planet(2).column, 70);
        EXPECT_EQ(r.planet(2).row, firstDestroyed ? 3 : 4);
        const auto requests = r.rng.requests();
        EXPECT_EQ(std::count(requests.begin(), requests.end(), 9), firstDestroyed ? 2 * 25 : 2 * 26 + 2);
    }
}

// With a travel time of 2 the slot shows 1 after the first update and 0 after the second; the
// third lands the fleet, giving 100 + 3 * 12 + 25 = 161 ships.
TEST_F(Update, FleetOfTravelTimeTLandsInUpdateTPlusOne) {
    for (int travel : {0, 1, 2, 5}) {
        SCOPED_TRACE(travel);
        testing::Rig<RollsByRange> r;
        r.alwaysEnter();
        testing::placeFleet(r.planet(1), 1, 25, travel);
        for (int update = 1; update <= travel + 1; ++update) {
            // Counted before the update, so that a wait for a key can be told apart: a year in
            // which the fleet only travels asks for none.
            const int keyReads = r.con.keyReads();
            galacticUpdate(r.game);
            ++r.s().year;
            if (update <= travel) {
                EXPECT_EQ(r.planet(1).fleetCount, 1);
                EXPECT_EQ(r.planet(1).fleetEta[1], travel - update);
                EXPECT_EQ(r.planet(1).ships, 100 + 12 * update);
                EXPECT_EQ(r.con.keyReads(), keyReads);
            } else {
                EXPECT_EQ(r.planet(1).fleetCount, 0);
                EXPECT_EQ(r.planet(1).ships, 100 + 12 * update + 25);
                EXPECT_GT(r.con.keyReads(), keyReads);
            }
        }
    }
}

// Black holes come before arrivals, so a fleet due this year can still be struck. Losing 10 of 25
// lets 15 land, and the report gives that smaller number. Losing all 25 leaves no landing and no
// prompt, but the slot is freed all the same.
TEST_F(Update, BlackHoleCanStrikeInTheLandingYear) {
    struct Case {
        int lost;
        int ships;
        bool lands;
    };
    for (const Case& c : {Case{10, 100 + 12 + 15, true}, Case{25, 100 + 12, false}}) {
        SCOPED_TRACE(c.lost);
        testing::Rig<RollsByRange> r;
        r.alwaysEnter();
        auto& shots = r.snapshotAtWaits();
        testing::placeFleet(r.planet(1), 1, 25, 0);
        // The loss is the roll plus 1, drawn from the fleet's 25 ships.
        r.rng.queue(25, {c.lost - 1});
        YearRolls rolls;
        rolls.blackHoles = {99};
        r.rng.queue(100, rolls.values());
        galacticUpdate(r.game);
        EXPECT_EQ(r.planet(1).ships, c.ships);
        EXPECT_EQ(r.planet(1).fleetCount, 0);
        ASSERT_EQ(shots.size(), c.lands ? 1u : 0u);
        if (c.lands) {
            EXPECT_TRUE(shots[0].hasAt(7, 9, " 15 SHIPS HAVE ARRIVED AT"));
        }
    }
}

// Each fleet meets the owner its predecessors left behind. In the first case every volley costs
// one ship: Bob's 15 beat 10 and keep 5, his next 7 land as friends to make 12, and Alice's 20 win
// with 8. In the second, the 4 attackers fall while the planet drops from 10 to 7, and the 5 that
// land make 12.
TEST_F(Update, FleetsReachingOnePlanetActInSlotOrder) {
    struct Case {
        std::string name;
        std::vector<std::array<int, 2>> fleets;  // owner, ships
        int owner, ships;
        std::vector<std::pair<int, std::string>> reports;  // row, text from column 1 or 7
    };
    const Case cases[] = {
        {"takeover, the new owner's landing, the old owner's attack",
         {{2, 15}, {2, 7}, {1, 20}},
         1,
         8,
         {{8, "CAPTAIN BOB TAKES OVER!"},
          {9, "  7 SHIPS HAVE ARRIVED AT"},
          {8, "CAPTAIN ALICE TAKES OVER!"}}},
        {"a defence, then a landing on what is left",
         {{0, 4}, {1, 5}},
         1,
         12,
         {{8, "ADMIRAL DORKO IS THWARTED!"}, {9, "  5 SHIPS HAVE ARRIVED AT"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Rig<RollsByRange> r;
        r.alwaysEnter();
        auto& shots = r.snapshotAtWaits();
        Planet& p = r.planet(1);
        p.ships = p.shipsAvailable = 10;
        p.production = 0;
        for (const auto& [owner, ships] : c.fleets) testing::placeFleet(p, owner, ships, 0);
        // Goes into the last slot, and must end up in slot 1 with its time down from 3 to 2 once
        // the fleets before it are gone.
        testing::placeFleet(p, 2, 30, 3);  // still on its way
        YearRolls rolls;
        // The extra entry is for the fleet still travelling. No battle fillers are needed, because
        // the queued rolls are 50 throughout and it does not matter which draw takes them.
        rolls.blackHoles.assign(c.fleets.size() + 1, 50);
        r.rng.queue(100, rolls.values());
        galacticUpdate(r.game);

        EXPECT_EQ(p.owner, c.owner);
        EXPECT_EQ(p.ships, c.ships);
        EXPECT_EQ(r.s().shipLog[1].seenShips, c.ships);
        EXPECT_EQ(p.fleetCount, 1);
        EXPECT_EQ(p.fleetShips[1], 30);
        EXPECT_EQ(p.fleetEta[1], 2);
        ASSERT_EQ(shots.size(), c.reports.size());
        for (std::size_t n = 0; n < shots.size(); ++n) {
            const auto& [row, text] = c.reports[n];
            // Takeover and defence reports stand in row 8 from column 1, landing reports in row 9
            // from column 7.
            EXPECT_TRUE(shots[n].hasAt(row == 8 ? 1 : 7, row, text)) << n << ": " << text;
        }
    }
}

// Planets are handled in order, so the nova on planet 2 is reported before the storm on planet 3.
// Planet 4 gets a second roll too, but it falls short and nothing happens to it.
TEST_F(Update, StormsAndNovaeStrikeAfterTheBattles) {
    noProduction();
    std::vector<int> pauses;
    t.con.onPause = [&](int ms) { pauses.push_back(ms); };
    t.rng.queue(10, {3});  // the storm destroys 4 of planet C's 10 ships
    YearRolls rolls;
    rolls.storm = {{2, 0}, {3, 99}, {4, 0}};
    rolls.second = {{2, 95}, {4, 93}};  // 96 strikes, 94 does not
    run(rolls);

    EXPECT_EQ(t.planet(2).owner, kDestroyed);
    EXPECT_EQ(t.planet(2).ships, 0);
    EXPECT_EQ(t.s().shipsShown[2], 0);
    EXPECT_EQ(t.s().shipLog[2].seenShips, kNovaSeen);
    EXPECT_EQ(t.s().planetsRemaining, 25);
    // Only Alice's planet is left to the humans once Bob's is destroyed.
    EXPECT_EQ(t.s().humanPlanets, 1);
    EXPECT_EQ(t.planet(3).ships, 6);
    EXPECT_EQ(t.planet(3).shipsAvailable, 6);
    EXPECT_EQ(t.s().shipsShown[3], 6);
    EXPECT_EQ(t.planet(4).owner, 0);
    EXPECT_EQ(t.planet(4).ships, 10);
    // The nova's report (2500 ms) comes before the storm's (1500 ms).
    const auto nova = std::find(pauses.begin(), pauses.end(), 2500);
    const auto storm = std::find(pauses.begin(), pauses.end(), 1500);
    ASSERT_NE(nova, pauses.end());
    ASSERT_NE(storm, pauses.end());
    EXPECT_LT(nova, storm);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 2500), 1);
}

// Planet 3 has 10 + 5 = 15 ships when the battle starts. Alice wins after 15 exchanges with 50 -
// 15 = 35 ships, and the nova must then name her and report those 35. The 45 fillers keep the
// storm roll of 0 from being spent on a battle pause.
TEST_F(Update, NovaOnAPlanetTakenOverThisYearNamesTheNewOwner) {
    auto& shots = t.snapshotAtPauses(2500);
    testing::placeFleet(t.planet(3), 1, 50, 0);
    YearRolls rolls;
    rolls.blackHoles = {50};
    rolls.battlePauses = 3 * 15;  // 50 ships against 15, one loss a volley
    rolls.storm = {{3, 0}};
    rolls.second = {{3, 99}};
    run(rolls);

    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0].hasAt(1, 9, "ALICE HAS LOST..."));
    EXPECT_TRUE(shots[0].hasAt(12, 11, "  35 SHIPS AND"));
    EXPECT_EQ(t.planet(3).owner, kDestroyed);
    EXPECT_EQ(t.s().shipLog[3].seenShips, kNovaSeen);
    EXPECT_EQ(t.s().humanPlanets, 2);
}

// The humans' planets are logged at their true strength of 112, but a computer planet is not
// logged by the year's end alone. Planet 4 holds 10 + 5 + 5 = 20 ships, while its entry only grows
// from 7 to 12 by the landing of 5.
TEST_F(Update, YearEndBookkeepingAndBanner) {
    auto& shots = t.snapshotAtPauses(1000);
    t.s().shipLog[3] = {kNeverSeen, 0};
    t.s().shipLog[4] = {7, 2290};
    testing::placeFleet(t.planet(4), 0, 5, 0);
    YearRolls rolls;
    rolls.blackHoles = {50};
    run(rolls);

    EXPECT_EQ(t.s().shipLog[1].seenShips, 112);
    EXPECT_EQ(t.s().shipLog[1].seenYear, 2301);
    EXPECT_EQ(t.s().shipLog[2].seenShips, 112);
    EXPECT_EQ(t.s().shipLog[3].seenShips, kNeverSeen);
    EXPECT_EQ(t.s().shipLog[4].seenShips, 12);  // what the landing reported
    EXPECT_EQ(t.s().humanPlanets, 2);
    EXPECT_EQ(t.planet(4).fleetCount, 0);
    EXPECT_EQ(t.s().currentPlayer, 2);
    for (int i = 1; i <= kPlanetCount; ++i) {
        EXPECT_EQ(t.planet(i).ships, t.planet(i).shipsAvailable);
        EXPECT_EQ(t.s().shipsShown[i], t.planet(i).ships);
    }

    // Searched for by its text, since other screens may also stand for 1000 ms.
    const auto banner = std::find_if(shots.begin(), shots.end(), [](const Snapshot& s) {
        return s.hasAt(7, 12, "──══GALACTIC UPDATE══──");
    });
    ASSERT_NE(banner, shots.end());
    EXPECT_EQ(banner->cell(7, 12).foreground(), kLightBlue);
    EXPECT_TRUE(banner->hasAt(14, 14, "YEAR 2301 "));
    EXPECT_EQ(banner->cell(14, 14).foreground(), kCyan);

    const auto& tones = t.con.tones();
    ASSERT_GE(tones.size(), 2u);
    EXPECT_EQ(tones[tones.size() - 2].hertz, 2500);
    EXPECT_EQ(tones[tones.size() - 2].lengthMs, 50);
    EXPECT_EQ(tones.back().hertz, 4000);
    EXPECT_EQ(tones.back().lengthMs, 75);
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(t.con.text(1, row, 38), std::string(38, ' '));
}

// Plays the same year with sound on and off and compares the console's clock, so silence must not
// shorten the game. The year holds a landing, a battle, a black hole, a storm and a nova, to cover
// many sources of tones.
TEST_F(Update, SoundOffKeepsEveryPause) {
    auto eventfulYear = [](testing::Rig<RollsByRange>& r) {
        r.alwaysEnter();
        testing::placeFleet(r.planet(1), 1, 5, 0);
        testing::placeFleet(r.planet(3), 2, 50, 0);
        testing::placeFleet(r.planet(4), 1, 5, 2);
        YearRolls rolls;
        // The fleets sit on planets 1, 3 and 4, so the third roll sends the black hole to the one
        // on planet 4.
        rolls.blackHoles = {50, 50, 99};
        rolls.battlePauses = 3 * 15;  // 50 ships against 15, one loss a volley
        rolls.storm = {{5, 99}, {6, 0}};
        rolls.second = {{6, 99}};
        r.rng.queue(100, rolls.values());
        galacticUpdate(r.game);
    };
    testing::Rig<RollsByRange> loud;
    eventfulYear(loud);
    testing::Rig<RollsByRange> quiet;
    quiet.s().soundFactor = 0;
    eventfulYear(quiet);
    // Makes sure that the loud run really had much to play; otherwise equal clocks would prove
    // little.
    EXPECT_GT(loud.con.tones().size(), 500u);
    EXPECT_EQ(loud.planet(3).owner, 2);
    EXPECT_EQ(loud.planet(6).owner, kDestroyed);
    EXPECT_TRUE(quiet.con.tones().empty());
    EXPECT_EQ(quiet.con.now(), loud.con.now());
    EXPECT_EQ(quiet.planet(6).owner, kDestroyed);
}

// 32760 + 20 would be 32780, so planet 3 stops at the limit. Destroyed planet 5 still receives
// production and, already full, must not wrap to a negative count.
TEST_F(Update, ShipCountsStopAt32767) {
    t.planet(3).ships = t.planet(3).shipsAvailable = 32760;
    t.planet(3).production = 20;
    t.planet(5).owner = kDestroyed;
    t.planet(5).column = t.planet(5).row = -1;
    t.planet(5).ships = t.planet(5).shipsAvailable = kMaxShips;
    run();
    EXPECT_EQ(t.planet(3).ships, kMaxShips);
    EXPECT_EQ(t.s().shipsShown[3], kMaxShips);
    EXPECT_EQ(t.planet(5).ships, kMaxShips);
}

}  // namespace
}  // namespace nebula
