#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/new_game.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using testing::ScriptedGame;
using testing::SeededGame;

void expectPlanet(const Planet& p, int column, int row, int atmosphereClass, std::array<double, 4> gases,
                  int sizeClass, int diameter, int owner, int production, int ships, Colour colour,
                  bool probed) {
    EXPECT_EQ(p.column, column);
    EXPECT_EQ(p.row, row);
    EXPECT_EQ(p.atmosphereClass, atmosphereClass);
    EXPECT_NEAR(p.oxygen, gases[0], 1e-9);
    EXPECT_NEAR(p.carbonDioxide, gases[1], 1e-9);
    EXPECT_NEAR(p.nitrogen, gases[2], 1e-9);
    EXPECT_NEAR(p.otherGases, gases[3], 1e-9);
    EXPECT_EQ(p.sizeClass, sizeClass);
    EXPECT_EQ(p.diameterKm, diameter);
    EXPECT_EQ(p.owner, owner);
    EXPECT_EQ(p.production, production);
    EXPECT_EQ(p.ships, ships);
    EXPECT_EQ(p.shipsAvailable, ships);
    EXPECT_EQ(p.probeColour, colour);
    EXPECT_EQ(p.probed, probed);
}

// Planet A (home), B (gases drawn twice, bonus roll) and C (lands on A,
// drawn again, zero roll) from scripted draws; the rest from a seed.
TEST(GalaxyGeneration, DrawsEachPlanetInTheWrittenOrder) {
    ScriptedGame t({
        // A: column, row in band 1, oxygen, CO2, nitrogen, size, diameter, production, ships, colour
        10,
        2,
        4500,
        1000,
        500,
        2,
        1000,
        3,
        50,
        4,
        // B: column, row, class 1, gases that leave other gases negative, then gases that fit
        20,
        10,
        0,
        2999,
        59,
        2999,
        0,
        0,
        0,
        // B: size, diameter, production 9+4-3, roll 100 (bonus), bonus part, ships, ship part, colour
        0,
        0,
        4,
        99,
        19,
        24,
        350,
        13,
        // C first: on A's cell, class 5, gases, size, diameter, production, roll, ships, colour
        10,
        2,
        4,
        0,
        0,
        0,
        0,
        0,
        0,
        50,
        0,
        0,
        0,
        // C again: next cell, class 9, gases, size, diameter, production, roll 4 (zero), ships, colour
        11,
        2,
        8,
        1000,
        10,
        2000,
        4,
        2499,
        4,
        3,
        5,
        0,
        0,
    });
    GameState& s = t.s();
    s.humanCount = 1;
    s.year = 2300;
    s.minimumProduction = 0;
    t.con.typeLine("Y");
    generateGalaxy(t.game);

    const std::vector<int> expected = {
        39, 6,  9000, 3000, 3000, 5,    2500, 5,    100,  14,                                   // A
        39, 23, 9,    3000, 60,   3000, 3000, 60,   3000, 5,   2500, 5,  100, 20, 25, 351, 14,  // B
        39, 23, 9,    3000, 300,  3000, 5,    2500, 5,    100, 25,   18, 14,                    // C
        39, 23, 9,    3000, 540,  3000, 5,    2500, 5,    100, 25,   0,  14,                    // C
    };
    const auto& asked = t.rng.requests();
    ASSERT_GE(asked.size(), expected.size());
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + static_cast<long>(expected.size())), expected);

    expectPlanet(s.planet(1), 50, 3, 2, {24.51, 1.01, 73.98, 0.5}, 3, 8000, 1, 14, 275, kMagenta, true);
    expectPlanet(s.planet(2), 60, 11, 1, {22.5, 0.01, 74.3, 3.19}, 1, 5000, 0, 39, 364, kYellow, false);
    expectPlanet(s.planet(3), 51, 3, 9, {11.5, 0.1, 62.7, 25.7}, 5, 11499, 0, 0, 0, kBlue, false);
    EXPECT_EQ(s.shipsShown[1], 275);
    EXPECT_EQ(s.shipsShown[2], 364);
    int sum = 0;
    for (int i = 1; i <= kPlanetCount; ++i) sum += s.planet(i).production;
    EXPECT_EQ(s.totalProduction, sum);  // C's first production does not count
}

// Production above 10 - class + 1, the most an ordinary planet of that
// class draws, comes only from the bonus roll. The exact chance of it, from
// the rules.
double bonusShowsOdds() {
    double odds = 0;
    for (int a = 1; a <= 9; ++a) {
        for (int u = 0; u <= 4; ++u) {
            const int base = std::max(0, 10 - a + u - 3);
            if (base == 0) continue;  // a bonus on nothing stays nothing
            int above = 0;
            for (int extra = 0; extra < 2 * base; ++extra) above += 2 * base + extra > 10 - a + 1 ? 1 : 0;
            odds += 1.0 / 45 * 0.06 * above / (2.0 * base);
        }
    }
    return odds;
}

TEST(GalaxyGeneration, ManySeededGalaxiesKeepTheirProperties) {
    constexpr int kBandFirstRow[] = {0, 1, 19, 7, 13};
    int ordinary = 0;
    int bonusShows = 0;
    int richClasses = 0;  // classes 1 to 6 never draw a base production of 0
    int richClassZero = 0;
    for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
        SeededGame t(seed);
        GameState& s = t.s();
        const int humans = 1 + static_cast<int>(seed % 4);
        s.humanCount = static_cast<std::int16_t>(humans);
        s.year = 2600;
        s.minimumProduction = 0;
        t.con.typeLine("Y");
        generateGalaxy(t.game);
        SCOPED_TRACE("seed " + std::to_string(seed));

        int sum = 0;
        for (int i = 1; i <= kPlanetCount; ++i) {
            const Planet& p = s.planet(i);
            sum += p.production;
            ASSERT_EQ(p.letter, 64 + i);
            ASSERT_TRUE(p.column >= 40 && p.column <= 78) << p.column;
            for (int j = 1; j < i; ++j)
                ASSERT_FALSE(p.column == s.planet(j).column && p.row == s.planet(j).row) << i << " " << j;
            for (double gas : {p.oxygen, p.nitrogen, p.carbonDioxide, p.otherGases}) ASSERT_GE(gas, 0);
            ASSERT_NEAR(p.oxygen + p.nitrogen + p.carbonDioxide + p.otherGases, 100, 1e-9);
            ASSERT_TRUE(p.sizeClass >= 1 && p.sizeClass <= 5);
            ASSERT_TRUE(p.diameterKm >= 1000 * p.sizeClass + 4000 &&
                        p.diameterKm <= 1000 * p.sizeClass + 6499);
            ASSERT_TRUE(p.probeColour >= kBlue && p.probeColour <= kYellow);
            ASSERT_EQ(p.fleetCount, 0);
            ASSERT_EQ(p.shipsAvailable, p.ships);
            ASSERT_EQ(s.shipsShown[i], p.ships);
            ASSERT_EQ(s.shipLog[i].seenYear, 2600);
            if (i <= humans) {
                const int top = kBandFirstRow[i];
                ASSERT_TRUE(p.row >= top && p.row <= top + 5) << "home " << i << " row " << p.row;
                ASSERT_EQ(p.owner, i);
                ASSERT_EQ(p.atmosphereClass, 2);
                ASSERT_TRUE(p.production >= 11 && p.production <= 15);
                ASSERT_TRUE(p.ships >= 225 && p.ships <= 324);
                ASSERT_TRUE(p.probed);
                ASSERT_EQ(s.shipLog[i].seenShips, p.ships);
            } else {
                ASSERT_TRUE(p.row >= 1 && p.row <= 23);
                ASSERT_EQ(p.owner, 0);
                ASSERT_TRUE(p.atmosphereClass >= 1 && p.atmosphereClass <= 9);
                ASSERT_TRUE(p.production >= 0 && p.production <= 39);
                ASSERT_GE(p.ships, 0);
                ASSERT_FALSE(p.probed);
                ASSERT_EQ(s.shipLog[i].seenShips, kNeverSeen);
                ++ordinary;
                bonusShows += p.production > 10 - p.atmosphereClass + 1 ? 1 : 0;
                if (p.atmosphereClass <= 6) {
                    ++richClasses;
                    richClassZero += p.production == 0 ? 1 : 0;
                }
            }
        }
        ASSERT_EQ(s.totalProduction, sum);
        ASSERT_EQ(t.con.rowText(1).substr(0, 25),
                  ("TOTAL PRODUCTION: " + std::to_string(sum) + "       ").substr(0, 25));
    }
    // Over 35000 ordinary planets; each bound is about three standard deviations.
    EXPECT_NEAR(static_cast<double>(richClassZero) / richClasses, 0.04, 0.004);
    EXPECT_NEAR(static_cast<double>(bonusShows) / ordinary, bonusShowsOdds(), 0.0035);
}

// A generator that makes every galaxy of one home planet total exactly 11
// and never collide, and notes the "GALAXY #" counter as each galaxy begins.
class RiggedRandom : public Random {
public:
    explicit RiggedRandom(const Console& console) : con_(console) {}
    int random(int n) override {
        if (n == 39) {  // column: each galaxy takes 26 different columns
            if (columnDraws_ % kPlanetCount == 0) counters.push_back(con_.text(1, 2, 11));
            return columnDraws_++ % kPlanetCount;
        }
        if (n == 9) return 8;  // ordinary planets of class 9: base production 1 + u - 3
        // Size 1; production 11 at home, 0 elsewhere; in the rich galaxy
        // (counted from 1) size 2 and production 12 at home.
        if (n == 5) return (columnDraws_ - 1) / kPlanetCount + 1 == richGalaxy ? 1 : 0;
        if (n == 100) return 50;  // no bonus, no zero roll
        return inner_.random(n);
    }
    void randomize() override {}
    std::vector<std::string> counters;
    int richGalaxy = 0;

private:
    const Console& con_;
    GameRandom inner_{5};
    int columnDraws_ = 0;
};

struct RiggedGalaxy : ::testing::Test {
    HeadlessConsole con;
    RiggedRandom rng{con};
    testing::TestSaves saves;
    Game game{con, rng, saves};
    std::optional<Screen> snapshot;
    void SetUp() override {
        game.state.soundFactor = 1;
        game.state.humanCount = 1;
        game.state.year = 2100;
    }
    // Keeps the screen of the first wait at which `row` begins with `text`.
    void snapshotWhen(int row, std::string text) {
        con.onWait = [this, row, text] {
            if (!snapshot && con.rowText(row).starts_with(text)) snapshot = con.cells();
        };
    }
};

std::vector<std::string> counterRun(int from, int to) {
    std::vector<std::string> lines;
    for (int k = from; k <= to; ++k) {
        std::string n = std::to_string(k);
        lines.push_back("GALAXY #" + std::string(3 - n.size(), ' ') + n);
    }
    return lines;
}

TEST_F(RiggedGalaxy, AFailedPassAsksANewMinimumAndTheNextPassCountsFromOne) {
    game.state.minimumProduction = 12;  // one more than any rigged galaxy has
    for (const char* answer : {"0", "151", "many", "12", "11", "Y"}) con.typeLine(answer);
    snapshotWhen(8, "NEW MINIMUM? (<=150): 12");
    generateGalaxy(game);

    std::vector<std::string> expected = counterRun(1, 100);
    for (const auto& line : counterRun(1, 100)) expected.push_back(line);
    expected.push_back("GALAXY #  1");
    EXPECT_EQ(rng.counters, expected);
    EXPECT_EQ(game.state.minimumProduction, 11);
    EXPECT_EQ(game.state.totalProduction, 11);

    ASSERT_TRUE(snapshot);
    const Screen& screen = *snapshot;
    auto rowOf = [&](int row) {
        std::string bytes;
        for (const Cell& c : screen[static_cast<std::size_t>(row - 1)]) bytes += static_cast<char>(c.ch);
        return bytes.substr(0, 30);
    };
    EXPECT_EQ(rowOf(1), "100 SEARCHES ATTEMPTED...     ");
    EXPECT_EQ(rowOf(2), "NO GALAXY HAS BEEN CREATED    ");
    EXPECT_EQ(rowOf(3), "ABOVE MINIMUM PRODUCTION!     ");
    EXPECT_EQ(rowOf(4), std::string(30, ' '));
    EXPECT_EQ(rowOf(5), "NEW MINIMUM? (<=150): 0       ");
    EXPECT_EQ(rowOf(6), "NEW MINIMUM? (<=150): 151     ");
    EXPECT_EQ(rowOf(7), "NEW MINIMUM? (<=150): many    ");
    EXPECT_EQ(rowOf(8), "NEW MINIMUM? (<=150): 12      ");
    for (int row : {1, 3, 5, 8}) {
        EXPECT_EQ(screen[static_cast<std::size_t>(row - 1)][0].foreground(), kRed) << row;
        EXPECT_EQ(screen[static_cast<std::size_t>(row - 1)][0].background(), kBlack) << row;
    }
}

TEST_F(RiggedGalaxy, TheHundredthGalaxyOfAPassIsShownWhenItReachesTheMinimum) {
    game.state.minimumProduction = 12;
    rng.richGalaxy = 100;
    con.typeLine("Y");
    snapshotWhen(2, "KEEP? (Y/N): ");
    generateGalaxy(game);
    EXPECT_EQ(rng.counters, counterRun(1, 100));
    EXPECT_EQ(game.state.totalProduction, 12);
    EXPECT_EQ(game.state.minimumProduction, 12);
    ASSERT_TRUE(snapshot);
    std::string total;
    for (int col = 1; col <= 20; ++col) total += static_cast<char>((*snapshot)[0][col - 1].ch);
    EXPECT_EQ(total, "TOTAL PRODUCTION: 12");
}

TEST_F(RiggedGalaxy, OnlyACapitalYKeepsTheGalaxy) {
    game.state.minimumProduction = 0;
    for (const char* answer : {"y", "N", "", "Y"}) con.typeLine(answer);
    snapshotWhen(2, "KEEP? (Y/N): ");
    generateGalaxy(game);
    EXPECT_EQ(rng.counters, std::vector<std::string>(4, "GALAXY #  1"));
    EXPECT_EQ(game.state.lastKey, 'Y');

    // The first galaxy offered: the dotted map turned into the owner view,
    // under the total in green.
    ASSERT_TRUE(snapshot);
    const Screen& screen = *snapshot;
    auto at = [&](int col, int row) {
        return screen[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
    };
    std::string total;
    for (int col = 1; col <= 20; ++col) total += static_cast<char>(at(col, 1).ch);
    EXPECT_EQ(total, "TOTAL PRODUCTION: 11");
    EXPECT_EQ(at(1, 1).foreground(), kGreen);
    EXPECT_EQ(at(1, 2).foreground(), kGreen);
    for (int row = 1; row <= 24; ++row) {
        EXPECT_EQ(at(39, row).ch, glyph::kRule);
        EXPECT_EQ(at(39, row).foreground(), kDarkGrey);
    }
}

TEST_F(RiggedGalaxy, TheOfferedGalaxyIsDrawnDotByDotThenLetterByLetter) {
    game.state.minimumProduction = 0;
    con.typeLine("Y");
    std::optional<long long> askedAt;
    con.onWait = [&] {
        if (!askedAt) askedAt = con.now();
    };
    generateGalaxy(game);
    const GameState& s = game.state;
    EXPECT_EQ(askedAt, 26 * 25 + 26 * 25);  // 26 dots 25 ms apart, then 26 ticked letters
    EXPECT_EQ(con.tones().size(), 26u);
    const Planet& home = s.planet(1);
    EXPECT_EQ(con.cell(home.column, home.row).ch, 'A');
    EXPECT_EQ(con.cell(home.column, home.row).background(), kBlue);
    EXPECT_EQ(con.cell(home.column, home.row).foreground(), kBlack);
    const Planet& other = s.planet(2);
    EXPECT_EQ(con.cell(other.column, other.row).ch, 'B');
    EXPECT_EQ(con.cell(other.column, other.row).foreground(), kComputerColour);
}

// A coarse clock: every seeding from it gives the same seed.
class CoarseClockRandom : public Random {
public:
    explicit CoarseClockRandom(const Console& console) : con_(console) {}
    int random(int n) override {
        int value = inner_.random(n);
        draws[con_.text(1, 2, 11)].push_back(value);
        return value;
    }
    void randomize() override { inner_.seed(1234); }
    std::map<std::string, std::vector<int>> draws;  // by the galaxy counter shown

private:
    const Console& con_;
    GameRandom inner_{1};
};

TEST(GalaxyGeneration, GalaxiesOfOnePassDifferEvenWithACoarseClock) {
    HeadlessConsole con;
    CoarseClockRandom rng(con);
    testing::TestSaves saves;
    Game game(con, rng, saves);
    game.state.humanCount = 2;
    game.state.minimumProduction = 32000;  // never reached
    // The pass fails; the new-minimum prompt then finds no input and ends the run.
    EXPECT_THROW(generateGalaxy(game), InputClosed);
    ASSERT_EQ(rng.draws.count("GALAXY #  1"), 1u);
    ASSERT_EQ(rng.draws.count("GALAXY #  2"), 1u);
    EXPECT_NE(rng.draws["GALAXY #  1"], rng.draws["GALAXY #  2"]);
    EXPECT_NE(rng.draws["GALAXY # 99"], rng.draws["GALAXY #100"]);
}

}  // namespace
}  // namespace nebula
