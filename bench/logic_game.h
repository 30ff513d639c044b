// The game of the game speed benchmark: a seeded game of 500 years with four
// players on the headless console (virtual clock, so delays cost nothing),
// the scripted players of game_script.h sending a fleet each every year. The
// replay speed benchmark records the same game and sets its check beside it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/game.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "game_script.h"
#include "support/test_game.h"

namespace nebula::bench {

inline constexpr int kPlayers = 4;
inline constexpr int kYears = 500;

// The keys of the new game's setup, the same for every benchmark of it.
inline void typeSetup(HeadlessDevice& keys) { testing::typeNewGame(keys, kPlayers, kYears); }

struct LogicGame {
    double totalMs = 0;  // runGame alone
    int years = 0;
    long keys = 0;
    double slowestYearMs = 0;
    bool finished = false;
    // The state at the end, as a check of the game's recording tells it.
    int finalYear = 0;
    std::uint64_t checksum = 0;
};

inline LogicGame playLogicGame(std::uint64_t seed) {
    using Clock = std::chrono::steady_clock;
    HeadlessConsole con;
    GameRandom rng(seed);
    testing::TestSaves saves;
    Game game(con, rng, saves);
    game.startMuted = true;
    typeSetup(con);
    Script script(con, con, game.state);
    con.keySource = [&] {
        con.clearTones();
        return script.next();
    };
    LogicGame r;
    Clock::time_point yearStart;
    game.afterYear = [&](const Game&) {
        auto now = Clock::now();
        if (r.years > 0)
            r.slowestYearMs =
                std::max(r.slowestYearMs, std::chrono::duration<double, std::milli>(now - yearStart).count());
        yearStart = now;
        ++r.years;
    };
    auto start = Clock::now();
    yearStart = start;
    try {
        runGame(game);
        r.finished = true;
    } catch (const InputClosed&) {
    }
    r.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.keys = script.keys();
    r.finalYear = game.state.year;
    r.checksum = storedStateChecksum(game.state);
    return r;
}

}  // namespace nebula::bench
