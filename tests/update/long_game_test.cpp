/*
 * Plays whole games through galacticUpdate with seeded random orders and checks after each year
 * that the game state still agrees with itself. Each turn of the loop gives orders for sides 1, 2
 * and 0, compacts the fleet slots, runs the update, moves the year on and then calls
 * expectInvariants. A game ends after its final year, or once the human sides together or side 0
 * hold every remaining planet. The seed sets the order generator as well as the game's random
 * source, so a failing year can be played again.
 */
#include <gtest/gtest.h>

#include <random>

#include "map/map.h"
#include "support/test_game.h"
#include "update/update.h"

namespace nebula {
namespace {

// A seeded source whose clicks (the 0..999 draws of the map views and the
// panel wipes) come from a stream of their own, so the course of the game
// does not hang on how many clicks a map view plays.
class SplitRandom : public Random {
public:
    // Offsetting the click seed keeps the two streams apart: game seeds 1 to 4 go with click seeds
    // 1001 to 1004.
    explicit SplitRandom(std::uint64_t seed) : game_(seed), clicks_(seed + 1000) {}
    // The range alone picks the stream, so a rule of the game that drew from 0..999 would use up
    // clicks as well.
    int random(int n) override { return n == 1000 ? clicks_.random(n) : game_.random(n); }
    void randomize() override {}

private:
    GameRandom game_;
    GameRandom clicks_;
};

struct LongGame {
    // Members are built in the order they are declared, so con, rng and saves must stay above
    // game, which is constructed from them.
    explicit LongGame(std::uint64_t seed) : rng(seed), game(con, rng, saves) { game.state.soundFactor = 1; }
    HeadlessConsole con;
    SplitRandom rng;
    testing::TestSaves saves;
    Game game;
    GameState& s() { return game.state; }
};

// Orders of one side for one year, given as a player would: from each own
// planet now and then a part of its ships to some existing planet.
void giveOrders(GameState& s, int side, std::mt19937& pick) {
    for (int from = 1; from <= kPlanetCount; ++from) {
        Planet& source = s.planet(from);
        // The draw comes last, so only planets able to send ships use one up; about a third of
        // those go on.
        if (source.owner != side || source.ships <= 0 || pick() % 3 != 0) continue;
        const int to = 1 + static_cast<int>(pick() % kPlanetCount);
        Planet& target = s.planet(to);
        // A rejected target has already cost its draw, and the source simply sends nothing this
        // year.
        if (to == from || target.destroyed() || target.fleetCount >= kFleetSlots) continue;
        // Gives 1 up to all the ships: with 10 ships the remainder 0..9 becomes 1..10, so the
        // source never falls below zero.
        const int ships = 1 + static_cast<int>(pick() % static_cast<unsigned>(source.ships));
        source.ships = static_cast<std::int16_t>(source.ships - ships);
        source.shipsAvailable = static_cast<std::int16_t>(source.shipsAvailable - ships);
        // Slots count from 1, so the raised count is the index of the new fleet.
        ++target.fleetCount;
        target.fleetOwner[target.fleetCount] = static_cast<std::int16_t>(side);
        target.fleetShips[target.fleetCount] = static_cast<std::int16_t>(ships);
        target.fleetEta[target.fleetCount] = static_cast<std::int16_t>(travelTimeBetween(s, from, to));
    }
}

void expectInvariants(const Game& g) {
    const GameState& s = g.state;
    int human = 0, existing = 0;
    for (int i = 1; i <= kPlanetCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "planet " << i);
        const Planet& p = s.planet(i);
        EXPECT_EQ(p.ships, p.shipsAvailable);
        EXPECT_EQ(p.ships, s.shipsShown[i]);
        EXPECT_GE(p.ships, 0);
        EXPECT_GE(p.production, 0);
        EXPECT_GE(p.fleetCount, 0);
        EXPECT_LE(p.fleetCount, kFleetSlots);
        for (int k = 1; k <= p.fleetCount; ++k) {
            EXPECT_GT(p.fleetShips[k], 0);
            EXPECT_GE(p.fleetEta[k], 0);
        }
        if (p.owner > 0) {
            ++human;
            EXPECT_EQ(s.shipLog[i].seenShips, p.ships);
            // The caller has raised the year since the update, so the update must stamp its log
            // with the year about to begin.
            EXPECT_EQ(s.shipLog[i].seenYear, s.year);
        }
        if (p.destroyed()) {
            EXPECT_EQ(p.fleetCount, 0);
            EXPECT_EQ(s.shipLog[i].seenShips, kNovaSeen);
            continue;
        }
        ++existing;
        EXPECT_TRUE(p.column >= 40 && p.column <= 79 && p.row >= 1 && p.row <= 24);
        // Looking only at lower numbers compares each pair once.
        for (int j = 1; j < i; ++j) {
            const Planet& q = s.planet(j);
            EXPECT_FALSE(!q.destroyed() && q.column == p.column && q.row == p.row) << "shares with " << j;
        }
    }
    EXPECT_EQ(s.humanPlanets, human);
    EXPECT_EQ(s.planetsRemaining, existing);
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(g.con.text(1, row, 38), std::string(38, ' '));
}

TEST(LongGame, TwoPlayersFiftyYearsKeepEveryInvariant) {
    int fullGames = 0;
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        LongGame t(seed);
        // Enter answers every wait for a key, so reports cannot hold up the run.
        t.con.keySource = [] { return std::optional<KeyPress>(KeyPress{kEnter, false}); };
        GameState& s = t.s();
        testing::makeSimpleGalaxy(s, 2);
        std::mt19937 pick(static_cast<unsigned>(seed));
        int takeovers = 0;
        int updates = 0;
        for (;;) {
            for (int side : {1, 2, 0}) giveOrders(s, side, pick);
            compactFleetSlots(s);
            s.currentPlayer = s.humanCount;
            // Ownership is copied before the update because a takeover shows only by comparison
            // afterwards.
            std::array<std::int16_t, kPlanetCount + 1> owners{};
            for (int i = 1; i <= kPlanetCount; ++i) owners[i] = s.planet(i).owner;

            galacticUpdate(t.game);
            ++s.year;
            ++s.yearsElapsed;
            ++updates;
            SCOPED_TRACE(::testing::Message() << "year " << s.year);
            expectInvariants(t.game);
            // Stops at the first broken year, before later years bury it under failures that
            // follow from it.
            if (::testing::Test::HasFailure()) return;
            EXPECT_EQ(s.currentPlayer, s.humanCount);
            for (int i = 1; i <= kPlanetCount; ++i)
                if (s.planet(i).owner >= 0 && s.planet(i).owner != owners[i]) ++takeovers;

            int computer = 0;
            for (int i = 1; i <= kPlanetCount; ++i) computer += s.planet(i).owner == 0;
            if (s.year > s.finalYear || s.humanPlanets == s.planetsRemaining ||
                computer == s.planetsRemaining)
                break;
        }
        // A game in which no planet changed hands would have tested too little.
        EXPECT_GT(takeovers, 0);
        EXPECT_LE(updates, 51);
        if (updates == 51) ++fullGames;
    }
    // At least one seed must last 51 updates, so that the late years are covered too.
    EXPECT_GT(fullGames, 0);
}

}  // namespace
}  // namespace nebula
