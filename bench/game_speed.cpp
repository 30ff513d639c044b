// Game speed: the game of logic_game.h, a seeded game of 500 years with four
// players on the headless console, every player sending a fleet every year.
// A small key script reads the screen: at the menu F1, then an own planet, a
// target and a number of ships, then F10; Enter at every other wait ("PRESS
// ENTER" and the screens that wait without a prompt).
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "logic_game.h"
#include "report.h"

using namespace nebula;
using bench::fixed;
using bench::kPlayers;
using bench::kYears;
using bench::LogicGame;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2024;
    // One core: the game is one thread; keep it on one CPU.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    std::vector<LogicGame> results;
    for (int i = 0; i < runs; ++i) results.push_back(bench::playLogicGame(seed));
    std::sort(results.begin(), results.end(),
              [](const LogicGame& a, const LogicGame& b) { return a.totalMs < b.totalMs; });
    const LogicGame& median = results[results.size() / 2];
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
