#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "map/map.h"
#include "opponent/opponent.h"
#include "support/test_game.h"

namespace nebula {
namespace {

// In the simple galaxy planets 1 and 2 are human, 3..26 the computer's (D =
// 24): rolls 96..100 attack, 89..94 reinforce, a roll of 1 gives no order.
constexpr int kAttackRoll = 99;  // value drawn, roll 100
constexpr int kReinforceRoll = 90;
constexpr int kQuiet = 0;

// A game whose draws are exactly the given values; running out is an error.
struct OrdersGame {
    explicit OrdersGame(int yearsElapsed = 1) : game(con, rng, saves) {
        testing::makeSimpleGalaxy(game.state, 2);
        game.state.soundFactor = 1;
        game.state.humanPlanets = 2;
        game.state.yearsElapsed = static_cast<std::int16_t>(yearsElapsed);
        game.state.thinkingBarPos = 1;
    }
    // Draws for planets from..26 that all roll 1.
    void quietFrom(int from) {
        for (int i = from; i <= kPlanetCount; ++i) {
            if (s().planet(i).owner == kComputer) rng.push({kQuiet});
        }
    }
    void run() {
        computerOrders(game);
        EXPECT_EQ(rng.remaining(), 0u) << "draws left over";
    }
    GameState& s() { return game.state; }
    Planet& p(int i) { return game.state.planet(i); }

    HeadlessConsole con;
    ScriptedRandom rng;
    testing::TestSaves saves;
    Game game;
};

void setShips(Planet& p, int ships) {
    p.ships = static_cast<std::int16_t>(ships);
    p.shipsAvailable = p.ships;
}

// Answers every roll with one value, walks through the planets in turn for
// target draws (so a search meets every planet within 26 tries) and gives
// the smallest fleet size.
class FixedRolls : public Random {
public:
    explicit FixedRolls(int roll) : roll_(roll) {}
    int random(int n) override {
        if (n == 100) return roll_ - 1;
        if (n == kPlanetCount) return next_++ % kPlanetCount;
        return 0;
    }
    void randomize() override {}

private:
    int roll_;
    int next_ = 0;
};

TEST(ComputerDecisions, EachRollValueGivesTheOrderOfItsRange) {
    struct Case {
        const char* what;
        int humanOwned, destroyed, humanPlanetsCounted;
        int attackFrom, reinforceFrom, reinforceTo;  // rolls; an empty range has from > to
    };
    const Case cases[] = {
        {"D 3", 23, 0, 23, 75, 68, 73},
        {"D 10", 16, 0, 16, 82, 75, 80},
        {"D 20", 6, 0, 6, 92, 85, 90},
        {"D 25", 1, 0, 1, 97, 90, 95},
        {"D 18 after six novae", 2, 6, 2, 90, 83, 88},
        {"first turn after a load: D is every planet left", 2, 0, 0, 98, 91, 96},
        {"D 2 gives no orders", 24, 0, 24, 101, 1, 0},
        {"D 1 gives no orders", 25, 0, 25, 101, 1, 0},
    };
    for (const Case& c : cases) {
        int attacks = 0;
        int reinforcements = 0;
        for (int roll = 1; roll <= 100; ++roll) {
            HeadlessConsole con;
            FixedRolls rng(roll);
            testing::TestSaves saves;
            Game g(con, rng, saves);
            GameState& s = g.state;
            testing::makeSimpleGalaxy(s, 2);
            s.yearsElapsed = 1;
            for (int i = 1; i <= kPlanetCount; ++i) {
                Planet& p = s.planet(i);
                // Two rows of 13 columns: every planet under 5 years from every other.
                p.column = static_cast<std::int16_t>(40 + (i - 1) / 2);
                p.row = static_cast<std::int16_t>(1 + (i - 1) % 2);
                if (i <= c.humanOwned) {
                    p.owner = static_cast<std::int16_t>(1 + i % 2);
                } else if (i > kPlanetCount - c.destroyed) {
                    p = Planet{};
                    p.letter = static_cast<char>(64 + i);
                    p.owner = kDestroyed;
                    p.column = p.row = -1;
                } else {
                    p.owner = kComputer;
                }
            }
            s.planetsRemaining = static_cast<std::int16_t>(kPlanetCount - c.destroyed);
            s.humanPlanets = static_cast<std::int16_t>(c.humanPlanetsCounted);
            s.thinkingBarPos = 1;

            computerOrders(g);

            int toHumans = 0;
            int toComputer = 0;
            for (int i = 1; i <= kPlanetCount; ++i) {
                const Planet& p = s.planet(i);
                for (int k = 1; k <= p.fleetCount; ++k) {
                    EXPECT_EQ(p.fleetOwner[k], kComputer);
                    (p.owner > 0 ? toHumans : toComputer)++;
                }
            }
            bool attack = roll >= c.attackFrom;
            bool reinforce = roll >= c.reinforceFrom && roll <= c.reinforceTo;
            EXPECT_EQ(toHumans > 0, attack) << c.what << ", roll " << roll;
            EXPECT_EQ(toComputer > 0, reinforce) << c.what << ", roll " << roll;
            // Without a search every planet index still takes its bar step.
            if (!attack && !reinforce) {
                EXPECT_EQ(s.thinkingBarPos, 8) << c.what << ", roll " << roll;
            }
            attacks += toHumans > 0;
            reinforcements += toComputer > 0;
        }
        int held = kPlanetCount - c.destroyed - c.humanPlanetsCounted;
        EXPECT_EQ(attacks, held > 2 ? 29 - held : 0) << c.what;
        EXPECT_EQ(reinforcements, held > 2 ? 6 : 0) << c.what;
    }
}

TEST(ComputerDecisions, RollsArePlanetByPlanetAndNoneInTheFirstYear) {
    // Year one of a new game: no draws at all.
    OrdersGame first(0);
    first.run();
    EXPECT_TRUE(first.rng.requests().empty());
    for (int i = 1; i <= kPlanetCount; ++i) EXPECT_EQ(first.p(i).fleetCount, 0);

    // Later: one roll per computer planet, humans' and destroyed planets skipped.
    OrdersGame later(4);
    later.p(10).owner = kDestroyed;
    later.s().planetsRemaining = 25;
    later.quietFrom(1);
    later.run();
    EXPECT_EQ(later.rng.requests(), std::vector<int>(23, 100));
}

TEST(ComputerAttack, SearchesForANearHumanPlanetAndSendsTheFleet) {
    OrdersGame t(3);
    t.p(2).column = 79;  // human, 18 years from planet 3
    t.p(2).row = 24;
    t.p(26).owner = kDestroyed;
    t.s().planetsRemaining = 25;
    // Planet 1's slots: a finished fleet, then one on its way.
    t.p(1).fleetCount = 2;
    t.p(1).fleetOwner[1] = 2;
    t.p(1).fleetEta[1] = -1;
    t.p(1).fleetOwner[2] = 2;
    t.p(1).fleetShips[2] = 7;
    t.p(1).fleetEta[2] = 2;
    // Planet 3 attacks: tries planet 4 (its own), 2 (too far), 26 (gone),
    // then 1; fleet of 2 ships.
    t.rng.push({kAttackRoll, 3, 1, 25, 0, 1});
    t.quietFrom(4);
    t.run();

    std::vector<int> expected = {100, 26, 26, 26, 26, 5};
    expected.insert(expected.end(), 22, 100);
    EXPECT_EQ(t.rng.requests(), expected);
    // The new fleet took slot 3 and moved up behind the live one.
    EXPECT_EQ(t.p(1).fleetCount, 2);
    EXPECT_EQ(t.p(1).fleetOwner[1], 2);
    EXPECT_EQ(t.p(1).fleetShips[1], 7);
    EXPECT_EQ(t.p(1).fleetOwner[2], kComputer);
    EXPECT_EQ(t.p(1).fleetShips[2], 2);
    EXPECT_EQ(t.p(1).fleetEta[2], travelTimeBetween(t.s(), 3, 1));
    EXPECT_EQ(t.p(1).fleetEta[2], 1);
    EXPECT_EQ(t.p(3).ships, 8);
    EXPECT_EQ(t.p(3).shipsAvailable, 8);
    EXPECT_EQ(t.s().fromPlanet, 3);
    EXPECT_EQ(t.s().toPlanet, 1);
    // One bar step per planet and one per target tried: 30 from position 1.
    EXPECT_EQ(t.s().thinkingBarPos, 12);
}

TEST(ComputerReinforcement, SearchesForANearOwnPlanetWithMoreShipsThanYears) {
    OrdersGame t(3);
    setShips(t.p(4), 3);  // not more than the years played
    // Planet 3 reinforces: rejects planet 1 (human), 3 (itself), 4 (too few
    // ships), 20 (13 years away), takes 5; sizes 5 (too many) then 3.
    t.rng.push({kReinforceRoll, 0, 2, 3, 19, 4, 4, 2});
    t.quietFrom(4);
    t.run();

    std::vector<int> expected = {100, 26, 26, 26, 26, 26, 5, 5};
    expected.insert(expected.end(), 23, 100);
    EXPECT_EQ(t.rng.requests(), expected);
    for (int i : {1, 3, 4, 20}) EXPECT_EQ(t.p(i).fleetCount, 0) << i;
    ASSERT_EQ(t.p(5).fleetCount, 1);
    EXPECT_EQ(t.p(5).fleetOwner[1], kComputer);
    EXPECT_EQ(t.p(5).fleetShips[1], 3);
    EXPECT_EQ(t.p(5).fleetEta[1], 1);
    EXPECT_EQ(t.p(3).ships, 7);
    EXPECT_EQ(t.p(3).shipsAvailable, 7);
}

TEST(ComputerTargetSearch, ATargetFoundAfterFiftyTriesIsNotUsed) {
    struct Case {
        int foundOnTry;  // 0: never found
        bool ordered;
    };
    for (Case c : {Case{1, true}, Case{50, true}, Case{51, false}, Case{70, false}, Case{0, false}}) {
        OrdersGame t(1);
        t.rng.push({kAttackRoll});
        int tries = c.foundOnTry == 0 ? 71 : c.foundOnTry;
        for (int n = 1; n < tries; ++n) t.rng.push({3});  // planet 4, the computer's own
        t.rng.push({c.foundOnTry == 0 ? 3 : 0});
        if (c.ordered) t.rng.push({0});
        t.quietFrom(4);
        t.run();

        const auto& asked = t.rng.requests();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), 26), tries) << c.foundOnTry;
        EXPECT_EQ(t.p(1).fleetCount, c.ordered ? 1 : 0) << c.foundOnTry;
        EXPECT_EQ(t.p(3).ships, c.ordered ? 9 : 10) << c.foundOnTry;
    }
}

// Fifty fleet sizes that do not fit (1 ship, under a quarter of eight
// years), then `last`.
std::vector<int> fiftyMissesThen(int last) {
    std::vector<int> draws(50, 0);
    draws.push_back(last);
    return draws;
}

TEST(ComputerFleetSize, DrawsUntilTheSizeFitsTheYearsPlayed) {
    struct Case {
        const char* what;
        bool attack;
        int yearsElapsed, ships;
        std::vector<int> sizeDraws;
        int sent;  // 0: no order
    };
    const Case cases[] = {
        {"attack: at least a quarter of the years, as a real", true, 5, 20, {0, 5, 1}, 2},
        {"attack: a quarter of four years is one ship", true, 4, 20, {0}, 1},
        {"attack in year 1: only 1 ship fits", true, 1, 20, {1, 0}, 1},
        {"reinforcement: no lower bound", false, 5, 20, {0}, 1},
        {"reinforcement: at most the years played", false, 2, 20, {2, 1}, 2},
        {"no size fits in 51 draws: 1 ship", true, 8, 20, std::vector<int>(51, 0), 1},
        {"a size that fits only on the 51st draw is not used: 1 ship", true, 8, 20, fiftyMissesThen(3), 1},
        {"a single ship is sent without a draw", true, 5, 1, {}, 1},
        {"no ships, no order", true, 5, 0, {}, 0},
    };
    for (const Case& c : cases) {
        OrdersGame t(c.yearsElapsed);
        setShips(t.p(3), c.ships);
        int target = c.attack ? 1 : 5;
        t.rng.push({c.attack ? kAttackRoll : kReinforceRoll, target - 1});
        t.rng.push(c.sizeDraws);
        t.quietFrom(4);
        t.run();

        const auto& asked = t.rng.requests();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), c.ships / 2), std::ssize(c.sizeDraws)) << c.what;
        EXPECT_EQ(t.p(target).fleetCount, c.sent > 0 ? 1 : 0) << c.what;
        if (c.sent > 0) {
            EXPECT_EQ(t.p(target).fleetShips[1], c.sent) << c.what;
        }
        EXPECT_EQ(t.p(3).ships, c.ships - c.sent) << c.what;
        EXPECT_EQ(t.p(3).shipsAvailable, c.ships - c.sent) << c.what;
    }
}

TEST(ComputerOrderPlacing, LaterPlanetsSeeTheSlotsAndShipsOfEarlierOrders) {
    OrdersGame t(5);
    // Planet 1 has one free slot left.
    t.p(1).fleetCount = 49;
    for (int k = 1; k <= 49; ++k) {
        t.p(1).fleetOwner[k] = 2;
        t.p(1).fleetShips[k] = 1;
        t.p(1).fleetEta[k] = 3;
    }
    // Planet 3 attacks planet 1 with 5 of its 10 ships (slot 50), leaving
    // 5: no longer more than the years played. Planet 4 attacks planet 1 but
    // finds it full. Planet 5 reinforces: planet 3 no longer qualifies, 6 does.
    t.rng.push({kAttackRoll, 0, 4});
    t.rng.push({kAttackRoll, 0, 2});
    t.rng.push({kReinforceRoll, 2, 5, 0});
    t.quietFrom(6);
    t.run();

    EXPECT_EQ(t.p(1).fleetCount, 50);
    EXPECT_EQ(t.p(1).fleetOwner[50], kComputer);
    EXPECT_EQ(t.p(1).fleetShips[50], 5);
    EXPECT_EQ(t.p(3).ships, 5);
    EXPECT_EQ(t.p(4).ships, 10);
    EXPECT_EQ(t.p(4).shipsAvailable, 10);
    EXPECT_EQ(t.p(3).fleetCount, 0);
    ASSERT_EQ(t.p(6).fleetCount, 1);
    EXPECT_EQ(t.p(6).fleetShips[1], 1);
    EXPECT_EQ(t.p(5).ships, 9);
}

TEST(ComputerOrders, SeededYearsKeepEveryFleetWithinItsRules) {
    for (int yearsElapsed : {1, 3, 8, 20}) {
        int attacks = 0;
        int reinforcements = 0;
        for (std::uint64_t seed = 1; seed <= 150; ++seed) {
            testing::SeededGame t(seed);
            GameState& s = t.s();
            testing::makeSimpleGalaxy(s, 2);
            s.yearsElapsed = static_cast<std::int16_t>(yearsElapsed);
            // Humans hold 1..16 (1..10 are 5 years or more from every
            // computer planet); odd computer planets hold only as many ships
            // as the years played, so they are never reinforced.
            for (int i = 3; i <= 16; ++i) s.planet(i).owner = static_cast<std::int16_t>(1 + i % 2);
            s.humanPlanets = 16;
            std::vector<int> before(kPlanetCount + 1);
            for (int i = 17; i <= kPlanetCount; ++i) {
                setShips(s.planet(i), i % 2 ? yearsElapsed : 2 * yearsElapsed + i % 3);
                before[i] = s.planet(i).ships;
            }

            computerOrders(t.game);

            std::vector<int> sent;
            for (int i = 1; i <= kPlanetCount; ++i) {
                const Planet& p = s.planet(i);
                for (int k = 1; k <= p.fleetCount; ++k) {
                    int size = p.fleetShips[k];
                    sent.push_back(size);
                    EXPECT_EQ(p.fleetOwner[k], kComputer);
                    EXPECT_LT(p.fleetEta[k], 5);
                    EXPECT_GE(size, 1);
                    EXPECT_LE(size, std::max(1, yearsElapsed));
                    if (p.owner > 0) {
                        ++attacks;
                        EXPECT_GT(i, 10) << "far human planet attacked";
                        if (size != 1) {
                            EXPECT_GE(size, yearsElapsed * 0.25);
                        }
                    } else {
                        ++reinforcements;
                        EXPECT_EQ(i % 2, 0) << "planet without spare ships reinforced";
                    }
                }
            }
            // Every fleet came off one source, at most half its ships (or its
            // one ship).
            std::vector<int> lost;
            for (int i = 17; i <= kPlanetCount; ++i) {
                int loss = before[i] - s.planet(i).ships;
                EXPECT_EQ(s.planet(i).shipsAvailable, s.planet(i).ships);
                if (loss == 0) continue;
                lost.push_back(loss);
                EXPECT_TRUE(loss <= before[i] / 2 || loss == 1) << "planet " << i << " sent " << loss;
            }
            std::sort(sent.begin(), sent.end());
            std::sort(lost.begin(), lost.end());
            EXPECT_EQ(sent, lost);
        }
        // Sanity: the sample held enough orders of both kinds to mean something.
        EXPECT_GT(attacks, 100) << yearsElapsed;
        EXPECT_GT(reinforcements, 40) << yearsElapsed;
    }
}

}  // namespace
}  // namespace nebula
