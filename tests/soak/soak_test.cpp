// Whole games on the headless console, played by random keystrokes and
// lines (mostly real commands, some garbage), checking the year's
// invariants after every update. NEBULA_SOAK_GAMES and NEBULA_SOAK_SECONDS
// make the run longer (scripts/soak). The games are dealt out by seed to a
// few tests, which ctest runs side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>
#include <string>

#include "game/main_loop.h"
#include "support/test_game.h"

namespace nebula {
namespace {

// An unset or empty variable gives the fallback. Text that is no number becomes 0 through atol, so
// such a value for NEBULA_SOAK_GAMES plays no games at all.
long envOr(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

// Types like an impatient player who knows the commands, with slips.
class RandomPlayer {
public:
    explicit RandomPlayer(std::uint64_t seed) : dice_(seed) {}

    // Every key handed out counts towards the limit, and an empty result tells the console that
    // input has ended. The refill is a loop because one roll in a thousand may queue nothing.
    std::optional<KeyPress> next() {
        if (++typed_ > 400000) return std::nullopt;  // a game that never ends fails the test
        while (queue_.empty()) refill();
        KeyPress key = queue_.front();
        queue_.pop_front();
        return key;
    }

private:
    void line(const std::string& text) {
        for (char c : text) queue_.push_back({static_cast<std::uint8_t>(c), false});
        queue_.push_back({kEnter, false});
    }

    // The roll is out of 1000, so each range is a weight: 250 for F10, 200 for F1 to F8, 200 for a
    // one-letter line, 150 for a bare Enter, and so on. The true in a KeyPress marks a scan code
    // rather than a character.
    void refill() {
        int roll = dice_.random(1000);
        if (roll < 250) {
            queue_.push_back({scan::kF10, true});
        } else if (roll < 450) {
            queue_.push_back({scan::f(1 + dice_.random(8)), true});
        } else if (roll < 650) {
            line(std::string(1, static_cast<char>('A' + dice_.random(26))));
        } else if (roll < 800) {
            line("");
        } else if (roll < 900) {
            // Numbers run from -10 to 309, so negative, zero and oversized answers all turn up.
            line(std::to_string(dice_.random(320) - 10));
        } else if (roll < 960) {
            queue_.push_back({static_cast<std::uint8_t>(dice_.random(256)), false});
        } else if (roll < 980) {
            queue_.push_back({static_cast<std::uint8_t>(dice_.random(256)), true});
        } else if (roll < 990) {
            // One character repeated up to 299 times, to overrun input fields. A length of 0 is
            // just Enter.
            line(std::string(static_cast<std::size_t>(dice_.random(300)),
                             static_cast<char>('!' + dice_.random(90))));
        } else if (roll < 996) {
            queue_.push_back({scan::f(9), true});
        } else if (roll < 999) {
            // Only three names are drawn, so later games in the same folder meet names that are
            // already in use.
            queue_.push_back({scan::kAltS, true});
            line("SOAK" + std::to_string(dice_.random(3)));
        } else if (dice_.random(4) == 0) {
            queue_.push_back({scan::kAltQ, true});
        }
    }

    GameRandom dice_;
    std::deque<KeyPress> queue_;
    long typed_ = 0;
};

// Everything that must hold after every year's update.
std::string checkYear(const GameState& s) {
    std::ostringstream problems;
    int human = 0;
    int existing = 0;
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        char l = static_cast<char>('A' + i - 1);
        if (p.ships < 0 || p.shipsAvailable < 0 || p.production < 0) problems << l << ": negative count; ";
        // After an update no ships are held back, so the total, the available ships and the number
        // on the map must agree.
        if (p.ships != p.shipsAvailable || p.ships != s.shipsShown[i]) problems << l << ": ships differ; ";
        if (p.fleetCount < 0 || p.fleetCount > kFleetSlots)
            problems << l << ": fleetCount " << p.fleetCount << "; ";
        // A bad fleetCount has been reported just above. The clamp keeps it from leading this loop
        // outside the slots.
        for (int k = 1; k <= std::clamp<int>(p.fleetCount, 0, kFleetSlots); ++k) {
            if (p.fleetShips[k] <= 0 || p.fleetEta[k] < 0) problems << l << ": dead slot " << k << " kept; ";
        }
        // Owners above zero are human players, so with humanCount 2 an owner of 3 is reported.
        if (p.owner < kDestroyed || p.owner > s.humanCount) problems << l << ": owner " << p.owner << "; ";
        if (p.owner > 0) ++human;
        // Destroyed planets still pass the count checks above, but they take no map cell and don't
        // count as remaining.
        if (p.owner == kDestroyed) continue;
        ++existing;
        if (p.column < 40 || p.column > 79 || p.row < 1 || p.row > 24) problems << l << ": off the map; ";
        // Looking only at lower numbers compares each pair once.
        for (int j = 1; j < i; ++j) {
            const Planet& q = s.planet(j);
            if (q.owner != kDestroyed && q.column == p.column && q.row == p.row)
                problems << l << ": shares a cell; ";
        }
    }
    // The state keeps running totals of its own. Counting the planets afresh shows when a capture
    // or a destruction failed to update them.
    if (human != s.humanPlanets)
        problems << "humanPlanets " << s.humanPlanets << " but " << human << " held; ";
    if (existing != s.planetsRemaining)
        problems << "planetsRemaining " << s.planetsRemaining << " of " << existing << "; ";
    return problems.str();
}

// Hand h plays games h, h + kHands, h + 2 kHands and so on, for at most
// NEBULA_SOAK_SECONDS: the hands together play games 0 to
// NEBULA_SOAK_GAMES - 1.
constexpr int kHands = 5;

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, RandomGamesKeepTheYearsInvariants) {
    long games = envOr("NEBULA_SOAK_GAMES", 250);
    long seconds = envOr("NEBULA_SOAK_SECONDS", 60);
    // The process id keeps tests that run side by side as separate processes out of each other's
    // saves. Games within one process share the folder.
    auto folder = std::filesystem::temp_directory_path() / ("nebula-soak-" + std::to_string(getpid()));
    auto start = std::chrono::steady_clock::now();
    long played = 0;
    // With 250 games, hand 2 plays 2, 7, 12 and so on up to 247, which is 50 games.
    for (long n = GetParam(); n < games; n += kHands) {
        // The time is checked between games only, so a game that has started is played to its end
        // even past the limit.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        // The seed depends on the game's number alone, whatever the number of hands, so a reported
        // seed of 1042 is game 42.
        std::uint64_t seed = 1000 + static_cast<std::uint64_t>(n);
        // The setup draws from its own generator, so changing how many draws it makes doesn't
        // shift the player's keys. It picks 1 to 4 humans and a length of 50 to 79.
        GameRandom dice(seed * 7919);
        testing::SeededGame t(seed);
        t.saves.useFolder(folder);
        RandomPlayer player(seed);
        int humans = 1 + dice.random(4);
        int length = 50 + dice.random(30);
        testing::typeNewGame(t.con, humans, length, dice.random(60) - 5);
        t.con.keySource = [&] { return player.next(); };

        bool overBefore = false;
        int years = 0;
        std::string failure;
        t.game.afterYear = [&](const Game& g) {
            ++years;
            // overBefore still holds the result of the year before, so it must be tested before it
            // is overwritten. Only the first failure is kept, as later ones may just follow from
            // it.
            if (overBefore && failure.empty()) failure = "played on after an end test held";
            overBefore = gameIsOver(g.state);
            std::string problems = checkYear(g.state);
            if (!problems.empty() && failure.empty())
                failure = "year " + std::to_string(g.state.year) + ": " + problems;
        };
        GameEnd end = GameEnd::endTest;
        try {
            end = runGame(t.game);
        } catch (const InputClosed&) {
            ADD_FAILURE() << "seed " << seed << ": the game never ended";
        }
        EXPECT_TRUE(failure.empty()) << "seed " << seed << ": " << failure;
        // Quitting may end a game at any point. Any other ending has to leave a state that passes
        // the end test.
        EXPECT_TRUE(end == GameEnd::quit || gameIsOver(t.s())) << "seed " << seed;
        ++played;
        if (::testing::Test::HasFailure()) break;
    }
    std::filesystem::remove_all(folder);
    // With fewer games than hands, say 3, hands 3 and 4 have nothing to play and mustn't fail. A
    // hand that does have games must have played at least one, so a run cut off by the time limit
    // can't pass empty.
    if (GetParam() < games) {
        EXPECT_GT(played, 0);
    }
    std::printf("soak: %ld games\n", played);
}

// Range leaves out its end, so the hands are 0 to 4, and raising kHands adds tests without any
// change here.
INSTANTIATE_TEST_SUITE_P(, Soak, ::testing::Range(0, kHands), [](const ::testing::TestParamInfo<int>& hand) {
    return "Hand" + std::to_string(hand.param);
});

}  // namespace
}  // namespace nebula
