/*
 * Checks the rule that decides whether a game is over, using made-up states on either side of each
 * limit, and the exact timing of the signal for a turn.
 */
#include "game/main_loop.h"

#include <gtest/gtest.h>

#include "support/test_game.h"

namespace nebula {
namespace {

TEST(EndTests, EachOfTheThreeEndsTheGame) {
    struct Case {
        const char* what;
        int year, humanPlanets, planetsRemaining, computerPlanets;
        bool over;
    };
    // The final year is itself still played: with finalYear 2350, the year 2350 goes on and only
    // 2351 ends the game.
    const Case cases[] = {
        {"years left, both sides hold planets", 2350, 2, 26, 24, false},
        {"last year played", 2351, 2, 26, 24, true},
        {"humans hold every planet left", 2310, 25, 25, 0, true},
        {"computer holds every planet left", 2310, 0, 24, 24, true},
        {"novae took some, both sides remain", 2310, 3, 20, 17, false},
    };
    for (const Case& c : cases) {
        GameState s{};
        s.finalYear = 2350;
        s.year = static_cast<std::int16_t>(c.year);
        s.humanPlanets = static_cast<std::int16_t>(c.humanPlanets);
        s.planetsRemaining = static_cast<std::int16_t>(c.planetsRemaining);
        int destroyed = kPlanetCount - c.planetsRemaining;
        // Owners are dealt out in index order, destroyed planets first, then the computer's, and
        // the rest to player 1, so they agree with the counts set above.
        for (int i = 1; i <= kPlanetCount; ++i) {
            if (i <= destroyed) {
                s.planet(i).owner = kDestroyed;
            } else if (i <= destroyed + c.computerPlanets) {
                s.planet(i).owner = kComputer;
            } else {
                s.planet(i).owner = 1;
            }
        }
        EXPECT_EQ(gameIsOver(s), c.over) << c.what;
    }
}

TEST(TurnSignal, TwoShortBeeps) {
    testing::ScriptedGame t;
    turnSignal(t.game);
    const auto& tones = t.con.tones();
    ASSERT_EQ(tones.size(), 2u);
    for (const auto& tone : tones) {
        EXPECT_EQ(tone.hertz, 2000);
        EXPECT_EQ(tone.lengthMs, 30);
    }
    // The first beep ends at 30 and a gap of 50 follows; the second runs from 80 to 110.
    EXPECT_EQ(tones[1].startMs, 80);
    EXPECT_EQ(t.con.now(), 110);
}

}  // namespace
}  // namespace nebula
