/*
 * Checks the three disasters that can befall ships or planets: blackHole on a fleet slot,
 * photonStorm on a planet's ships, and nova on a planet as a whole. Each begins with the event
 * screen, whose rolls and requests are put in front of those of the disaster itself. The report
 * stands for a fixed pause and is then wiped, so it is read from a snapshot taken at a pause of
 * that length, while the lasting effects are read from the game state after the call.
 */
#include <gtest/gtest.h>

#include "savegame/stored_forms.h"
#include "update/update.h"
#include "update/update_rig.h"

namespace nebula {
namespace {

using testing::eventScreenRequests;
using testing::eventScreenRolls;
using testing::Rig;

// The event screen draws first, so its rolls must precede the tail; otherwise the disaster would
// get a roll meant for the screen.
std::vector<int> withEventScreen(std::vector<int> tail) {
    std::vector<int> v = eventScreenRolls();
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// The counterpart for the ranges asked for, which the random source keeps apart from the values it
// hands out.
std::vector<int> requestsWithEventScreen(std::vector<int> tail) {
    std::vector<int> v = eventScreenRequests();
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// The panel is columns 1 to 38 of rows 1 to 24; the map to its right is not looked at.
bool panelIsBlank(const Console& con) {
    for (int row = 1; row <= 24; ++row)
        if (con.text(1, row, 38) != std::string(38, ' ')) return false;
    return true;
}

// The loss is the roll plus 1, drawn from the fleet's size: roll 3 of 10 loses 4 and leaves 6,
// roll 9 loses all 10. At least one ship is therefore lost. The name is centred on column 18, so
// ALICE starts at 16 and BOB at 17.
TEST(BlackHole, SwallowsOneToAllShipsAndReports) {
    struct Case {
        int owner, ships, roll, left;
        std::string lostText, nameText;
        int nameColumn;
    };
    const Case cases[] = {
        {1, 10, 3, 6, "  4 SHIPS LOST!", "ALICE", 16},
        {0, 10, 9, 0, " 10 SHIPS LOST!", "DORKO", 16},
        {2, 1, 0, 0, "  1 SHIPS LOST!", "BOB", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lostText);
        Rig<ScriptedRandom> t(withEventScreen({c.roll}));
        auto& shots = t.snapshotAtPauses(3000);
        testing::placeFleet(t.planet(3), c.owner, c.ships, 2);
        blackHole(t.game, 3, 1);

        EXPECT_EQ(t.planet(3).fleetShips[1], c.left);
        EXPECT_EQ(t.planet(3).fleetEta[1], 2);  // keeps its course
        // Even a fleet of 0 ships keeps its slot here; blackHole does not close the gap, so the
        // numbers of the other slots stay valid while a caller goes through them.
        EXPECT_EQ(t.planet(3).fleetCount, 1);
        EXPECT_EQ(t.rng.requests(), requestsWithEventScreen({c.ships}));

        ASSERT_EQ(shots.size(), 1u);
        const auto& shot = shots[0];
        EXPECT_TRUE(shot.hasAt(1, 4, "A FLEET OF SHIPS SENT BY:"));
        EXPECT_TRUE(shot.hasAt(c.nameColumn, 6, c.nameText));
        EXPECT_EQ(shot.cell(c.nameColumn, 6).foreground(), kYellow);
        EXPECT_TRUE(shot.hasAt(1, 8, "HEADED FOR PLANET C"));
        EXPECT_EQ(shot.cell(1, 8).foreground(), kWhite);
        EXPECT_EQ(shot.cell(12, 8).foreground(), kYellow);
        for (int col = 1; col <= 38; ++col) EXPECT_FALSE(std::isalpha(shot.cell(col, 9).ch));
        EXPECT_TRUE(shot.hasAt(1, 10, "HAS BEEN ENGULFED BY A BLACK HOLE!"));
        EXPECT_TRUE(shot.hasAt(11, 14, c.lostText));
        EXPECT_EQ(shot.cell(13, 14).foreground(), kYellow);
        // The map is not touched: no flash on the target.
        EXPECT_NE(shot.cell(t.planet(3).column, t.planet(3).row).ch, 'C');
        EXPECT_TRUE(panelIsBlank(t.con));
    }
}

// The first 24 tones belong to the event screen. Each warble is 61 pairs, or 122 tones, so index
// 24 + 121 is the top of the first warble and 24 + 122 the start of the second.
TEST(BlackHole, WarblesRisingThreeTimes) {
    Rig<ScriptedRandom> t(withEventScreen({0}));
    testing::placeFleet(t.planet(3), 1, 5, 0);
    blackHole(t.game, 3, 1);
    const auto& tones = t.con.tones();
    ASSERT_EQ(tones.size(), 24u + 3u * 61u * 2u);
    EXPECT_EQ(tones[24].hertz, 180);
    EXPECT_EQ(tones[25].hertz, 200);
    EXPECT_EQ(tones[24 + 121].hertz, 800);
    EXPECT_EQ(tones[24 + 122].hertz, 180);  // the second warble starts again
    EXPECT_EQ(tones.back().hertz, 800);
    EXPECT_EQ(tones.back().lengthMs, 5);
}

// Works like the black hole's loss, roll plus 1, except that an empty planet loses 0 and not 1.
// The roll is requested even then, from a range of 0.
TEST(PhotonStorm, DestroysOneToAllShipsAndRestoresTheLetter) {
    struct Case {
        int ships, roll, left;
        std::string text;
    };
    const Case cases[] = {
        {10, 9, 0, "10 SHIPS DESTROYED!"},
        {10, 0, 9, " 1 SHIPS DESTROYED!"},
        {0, 0, 0, " 0 SHIPS DESTROYED!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Rig<ScriptedRandom> t(withEventScreen({c.roll}));
        auto& shots = t.snapshotAtPauses(1500);
        Planet& p = t.planet(2);  // BOB's
        p.ships = p.shipsAvailable = static_cast<std::int16_t>(c.ships);
        // A copy taken before the storm. The log must come out unchanged, because the storm alone
        // does not update what was last seen of the planet.
        const ShipSighting seen = t.s().shipLog[2];
        photonStorm(t.game, 2);

        EXPECT_EQ(p.ships, c.left);
        EXPECT_EQ(p.owner, 2);
        EXPECT_EQ(t.s().shipLog[2].seenShips, seen.seenShips);
        EXPECT_EQ(t.rng.requests(), requestsWithEventScreen({c.ships}));

        ASSERT_EQ(shots.size(), 1u);
        const auto& shot = shots[0];
        EXPECT_TRUE(shot.hasAt(15, 3, "PLANET B"));
        EXPECT_EQ(shot.cell(15, 3).foreground(), kWhite);
        EXPECT_TRUE(shot.hasAt(9, 5, "HIT BY PHOTON STORM!"));
        EXPECT_EQ(shot.cell(9, 5).foreground(), kLightGrey);
        EXPECT_TRUE(shot.hasAt(9, 9, c.text));
        EXPECT_EQ(shot.cell(12, 9).foreground(), kLightGrey);
        const Cell flashed = shot.cell(p.column, p.row);
        EXPECT_EQ(flashed.ch, 'B');
        EXPECT_TRUE(flashed.blinking());
        EXPECT_EQ(flashed.background(), kMagenta);
        // The picture in the planet's colour.
        EXPECT_EQ(shot.cell(1, 24).foreground(), p.probeColour);

        // Refers to the live console and not to the snapshot: the flash shown during the report
        // has to be gone once photonStorm returns.
        const Cell& after = t.con.cell(p.column, p.row);
        EXPECT_EQ(after.ch, 'B');
        EXPECT_EQ(after.foreground(), kGreen);
        EXPECT_EQ(after.background(), kBlack);
        EXPECT_FALSE(after.blinking());
        EXPECT_TRUE(panelIsBlank(t.con));
    }
}

// Covers a human and a computer planet, since the report names the owner the planet had before it
// was marked destroyed.
TEST(Nova, DestroysThePlanetItsShipsAndIncomingFleets) {
    struct Case {
        int planet;
        std::string lostText;
    };
    for (const Case& c : {Case{1, "ALICE HAS LOST..."}, Case{3, "DORKO HAS LOST..."}}) {
        SCOPED_TRACE(c.lostText);
        Rig<ScriptedRandom> t(eventScreenRolls());
        auto& shots = t.snapshotAtPauses(2500);
        std::vector<Cell> burn;
        Planet& p = t.planet(c.planet);
        // Kept aside because nova sets the planet's position to -1, and the cell on the map is
        // still needed afterwards.
        const int column = p.column, row = p.row;
        // One handler serves both needs: the pauses of 400 ms give the steps of the burning
        // letter, the one of 2500 ms the report. Assigning onPause replaces whatever handler was
        // there, so the report's snapshot is taken here too.
        t.con.onPause = [&](int ms) {
            if (ms == 400) burn.push_back(t.con.cell(column, row));
            if (ms == 2500) shots.emplace_back(t.con);
        };
        p.ships = p.shipsAvailable = 42;
        p.production = 12;
        // These two fill slots 1 and 2 and are the only fleets counted, so slot 3 lies above
        // fleetCount.
        testing::placeFleet(p, 2, 30, 4);
        testing::placeFleet(p, 0, 9, 1);
        // A copy of a fleet that landed, above the slots in use: it keeps
        // its bytes, in the planet and in its stored form.
        p.fleetShips[3] = 9;
        p.fleetEta[3] = -1;
        nova(t.game, c.planet);
        // The record is written before compactFleetSlots runs, so its bytes show what nova itself
        // left in the slots.
        ByteWriter saved;
        writePlanet(saved, p);
        compactFleetSlots(t.s());

        EXPECT_EQ(p.owner, kDestroyed);
        EXPECT_EQ(p.ships, 0);
        // Production outlives the planet, unlike its ships and position.
        EXPECT_EQ(p.production, 12);
        EXPECT_EQ(p.column, -1);
        EXPECT_EQ(p.row, -1);
        EXPECT_EQ(p.fleetCount, 0);
        for (int k = 1; k <= 2; ++k) {
            EXPECT_EQ(p.fleetShips[k], 0);
            EXPECT_EQ(p.fleetEta[k], 0);
        }
        EXPECT_EQ(p.fleetShips[3], 9);
        EXPECT_EQ(p.fleetEta[3], -1);
        // fleetShips[k] at 147 + 2 (k - 1), fleetEta[k] at 247 + 2 (k - 1).
        const std::vector<std::uint8_t>& b = saved.bytes();
        ASSERT_EQ(b.size(), kPlanetRecordSize);
        // Numbers are stored low byte first, two bytes each: slots 1 and 2 are cleared, while slot
        // 3 still reads 9, 0. In the arrival times below, the untouched -1 appears as 0xFF, 0xFF.
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 147, b.begin() + 153),
                  (std::vector<std::uint8_t>{0, 0, 0, 0, 9, 0}));
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 247, b.begin() + 253),
                  (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF}));
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 347, b.begin() + 349),
                  (std::vector<std::uint8_t>{0, 0}))
            << "fleetCount";
        EXPECT_EQ(t.s().shipLog[c.planet].seenShips, kNovaSeen);
        EXPECT_EQ(t.s().shipLog[c.planet].seenYear, 2301);
        // One fewer than the 26 planets the game starts with.
        EXPECT_EQ(t.s().planetsRemaining, 25);
        EXPECT_EQ(t.rng.requests(), eventScreenRequests());

        ASSERT_EQ(burn.size(), 4u);
        // Foreground and background at each 400 ms step, in order; the letter fades until it is
        // black on black.
        const Colour colours[4][2] = {
            {kWhite, kBrown}, {kLightGrey, kBrown}, {kDarkGrey, kBlack}, {kBlack, kBlack}};
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(burn[n].ch, p.letter);
            EXPECT_EQ(burn[n].foreground(), colours[n][0]);
            EXPECT_EQ(burn[n].background(), colours[n][1]);
        }
        ASSERT_EQ(shots.size(), 1u);
        const auto& shot = shots[0];
        EXPECT_TRUE(shot.hasAt(15, 3, std::string("PLANET ") + p.letter));
        EXPECT_TRUE(shot.hasAt(9, 5, "DESTROYED BY NOVA!!"));
        EXPECT_TRUE(shot.hasAt(1, 9, c.lostText));
        EXPECT_EQ(shot.cell(1, 9).foreground(), kWhite);
        EXPECT_TRUE(shot.hasAt(12, 11, "  42 SHIPS AND"));
        EXPECT_TRUE(shot.hasAt(12, 13, "12 PRODUCTION!"));
        EXPECT_EQ(shot.cell(12, 13).foreground(), kYellow);
        EXPECT_TRUE(panelIsBlank(t.con));
        // The burnt-out letter is not drawn again.
        EXPECT_EQ(t.con.cell(column, row).foreground(), kBlack);
    }
}

}  // namespace
}  // namespace nebula
