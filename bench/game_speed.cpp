// Game speed: a seeded game of 500 years with four players on the headless
// console (virtual clock, so delays cost nothing), every player sending a
// fleet every year. A small key script reads the screen: at the menu F1,
// then an own planet, a target and a number of ships, then F10; Enter at
// every other wait ("PRESS ENTER" and the screens that wait without a prompt).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "game_script.h"
#include "report.h"
#include "support/test_game.h"

using namespace nebula;
using bench::fixed;

namespace {

constexpr int kPlayers = 4;
constexpr int kYears = 500;
using Clock = std::chrono::steady_clock;

struct Result {
    double totalMs = 0;
    int years = 0;
    long keys = 0;
    double slowestYearMs = 0;
    bool finished = false;
};

Result play(std::uint64_t seed) {
    HeadlessConsole con;
    GameRandom rng(seed);
    testing::TestSaves saves;
    Game game(con, rng, saves);
    game.startMuted = true;
    testing::typeNewGame(con, kPlayers, kYears);
    Script script(con, con, game.state);
    con.keySource = [&] {
        con.clearTones();
        return script.next();
    };
    Result r;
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
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2024;
    // One core: the game is one thread; keep it on one CPU.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    std::vector<Result> results;
    for (int i = 0; i < runs; ++i) results.push_back(play(seed));
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return a.totalMs < b.totalMs; });
    const Result& median = results[results.size() / 2];
    if (!median.finished) {
        std::printf("- game speed: the game never ended (the key script lost its way)\n");
        return 1;
    }
    const bool whole = median.years > kYears;  // a game of N years plays N + 1
    std::printf(
        "| Game speed: seeded %d-year game of %d players, a fleet each per turn (median of %d) | %s ms | "
        "< 100 ms | %s |\n",
        kYears, kPlayers, runs, fixed(median.totalMs, 1).c_str(),
        whole && median.totalMs < 100 ? "pass" : "miss");
    std::printf(
        "- game speed: %d years played%s (seed %llu), %s ms a year on average, slowest year %s ms, %ld "
        "keys; runs from %s to %s ms\n",
        median.years, whole ? "" : ", ended early", static_cast<unsigned long long>(seed),
        fixed(median.totalMs / median.years, 3).c_str(), fixed(median.slowestYearMs, 3).c_str(), median.keys,
        fixed(results.front().totalMs, 1).c_str(), fixed(results.back().totalMs, 1).c_str());
    return 0;
}
