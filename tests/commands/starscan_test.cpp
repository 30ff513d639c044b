/*
 * Draws the starscan on a scripted console and checks the cells, text, tones and elapsed time it
 * leaves behind. A test builds a two-player galaxy, writes incoming fleets straight into the
 * planets' slots with setFleets and queues an empty line, because the command waits for Enter
 * before it returns. One test walks the ratio of attackers to defence through its colour bands.
 * The other checks which fleets and planets are counted, and the sound that goes with them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "commands/commands.h"
#include "support/test_game.h"

namespace nebula {
namespace {

struct Fleet {
    int owner, ships, eta;
};

// Slots are numbered from 1, so fleets[k] goes to index k + 1 and fleetCount is also the index of
// the last fleet. Slots above the count are left as they were.
void setFleets(Planet& p, const std::vector<Fleet>& fleets) {
    p.fleetCount = static_cast<std::int16_t>(fleets.size());
    for (std::size_t k = 0; k < fleets.size(); ++k) {
        p.fleetOwner[k + 1] = static_cast<std::int16_t>(fleets[k].owner);
        p.fleetShips[k + 1] = static_cast<std::int16_t>(fleets[k].ships);
        p.fleetEta[k + 1] = static_cast<std::int16_t>(fleets[k].eta);
    }
}

// Green runs up to but not including 0.75, yellow to 1.25, brown to 1.5, red to 2.0 and light red
// beyond. Each upper limit from 1.25 on still belongs to the lower band, and blinking starts above
// 1.5. Several fleets are added first: 40 + 35 = 75 against 100 is yellow.
TEST(GalacticStarscan, ThreatColourAgainstDefence) {
    struct Case {
        const char* what;
        int production, ships;
        std::vector<Fleet> fleets;
        Colour colour;
        bool blinking;
    };
    // Defence is production + ships: 20 + 80 = 100 unless said otherwise.
    const Case cases[] = {
        {"no threat: black figures", 20, 80, {}, kBlack, false},
        {"undefended planet", 0, 0, {{0, 5, 1}}, kWhite, false},
        {"ratio 0.74", 20, 80, {{0, 74, 1}}, kGreen, false},
        {"ratio 0.75", 20, 80, {{0, 75, 1}}, kYellow, false},
        {"ratio 0.75 from two fleets", 20, 80, {{0, 40, 1}, {2, 35, 3}}, kYellow, false},
        {"ratio 1.25", 20, 80, {{0, 125, 1}}, kYellow, false},
        {"ratio 1.26", 20, 80, {{0, 126, 1}}, kBrown, false},
        {"ratio 1.5", 20, 80, {{0, 150, 1}}, kBrown, false},
        {"ratio 1.51", 20, 80, {{0, 151, 1}}, kRed, true},
        {"ratio 2.0", 20, 80, {{0, 200, 1}}, kRed, true},
        {"ratio 2.01", 20, 80, {{0, 201, 1}}, kLightRed, true},
        {"ratio 0.75 of a defence of 7 + 21", 7, 21, {{0, 21, 2}}, kYellow, false},
        {"ratio 2.0 of a defence of 1 + 0", 1, 0, {{3, 2, 0}}, kRed, true},
    };
    for (const Case& c : cases) {
        // A new game for each case keeps slots and cells of the previous one out of the result.
        testing::ScriptedGame t;
        GameState& s = t.s();
        testing::makeSimpleGalaxy(s, 2);
        Planet& a = s.planet(1);
        a.production = static_cast<std::int16_t>(c.production);
        a.ships = static_cast<std::int16_t>(c.ships);
        setFleets(a, c.fleets);
        t.con.typeLine("");
        showGalacticStarscan(t.game);
        // A's figures follow "A────»" on row 4.
        for (int column = 7; column <= 16; ++column) {
            EXPECT_EQ(t.con.cell(column, 4).foreground(), c.colour) << c.what << " column " << column;
            EXPECT_EQ(t.con.cell(column, 4).blinking(), c.blinking) << c.what << " column " << column;
        }
        // The planet's letter keeps its colour whatever the threat; only the figures change.
        EXPECT_EQ(t.con.cell(1, 4).foreground(), kDarkGrey) << c.what;
    }
}

TEST(GalacticStarscan, CountsOnlyNearHostileFleetsOfOwnPlanets) {
    testing::ScriptedGame t;
    GameState& s = t.s();
    testing::makeSimpleGalaxy(s, 2);
    // Thirteen planets fill a column, so planet 14 is back on row 4 and planet 26 ends on row 16.
    s.planet(14).owner = 1;  // N, first of the right column
    s.planet(26).owner = 1;  // Z, last of the right column
    setFleets(s.planet(1), {
                               {0, 10, 3},   // counted: ETA exactly 3
                               {2, 5, 0},    // counted: another human
                               {0, 100, 4},  // too far away
                               {1, 50, 1},   // own reinforcements
                               {0, 0, 1},    // a slot with no ships
                           });
    // Set by hand because setFleets would raise the count; if this slot were read, A would show
    // 114 ships instead of 15.
    s.planet(1).fleetOwner[6] = 0;  // beyond fleetCount: not a fleet
    s.planet(1).fleetShips[6] = 99;
    s.planet(1).fleetEta[6] = 1;
    setFleets(s.planet(3), {{0, 500, 1}});  // the computer's planet: no row
    setFleets(s.planet(14), {{0, 50, 5}});
    t.con.typeLine("");
    showGalacticStarscan(t.game);

    EXPECT_EQ(t.con.text(1, 1, 38), "      ─══GALACTIC  STARSCAN══─        ");
    EXPECT_EQ(t.con.cell(1, 1).background(), kMagenta);
    const Colour legend[] = {kGreen, kYellow, kBrown, kRed, kLightRed, kWhite};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(t.con.text(10 + 3 * k, 2, 3), "███");
        EXPECT_EQ(t.con.cell(10 + 3 * k, 2).foreground(), legend[k]);
    }
    EXPECT_EQ(t.con.text(1, 4, 17), "A────»  15  ( 2) ");
    EXPECT_EQ(t.con.text(1, 6, 20), std::string(20, ' '));  // C is not his
    EXPECT_EQ(t.con.text(21, 4, 16), "N────»   0  ( 0)");
    EXPECT_EQ(t.con.cell(28, 4).foreground(), kBlack);
    EXPECT_EQ(t.con.text(21, 16, 16), "Z────»   0  ( 0)");
    EXPECT_EQ(t.con.text(13, 24, 15), "─═PRESS ENTER═─");

    // A click per own planet, the 800 Hz warning only for A; every planet
    // takes 20 ms and every own one 45 ms more.
    std::vector<std::pair<int, long long>> tones;
    for (const ToneRecord& r : t.con.tones()) tones.emplace_back(r.hertz, r.lengthMs);
    // In order: A's click, A's warning, N's click, Z's click.
    const std::vector<std::pair<int, long long>> expected = {{200, 20}, {800, 25}, {200, 20}, {200, 20}};
    EXPECT_EQ(tones, expected);
    EXPECT_EQ(t.con.now(), 26 * 20 + 3 * 45);
}

}  // namespace
}  // namespace nebula
