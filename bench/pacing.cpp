// Pacing: wall time from starting the program until the title block has
// arrived on the terminal (the moment of the read that completed it),
// against the 3330 ms of delays the title sequence makes before it
// (1000 ms, 100 stars of 5 ms, three sweeps of 61 steps of two 5 ms tones).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "screen_diff.h"

using namespace nebula;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    constexpr double kDelaysMs = 1000 + 100 * 5 + 3 * 61 * 2 * 5;
    const std::string block = "──══NEBULA DOMINATION══──";
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        e2e::PtyGame game({"--mute"});
        std::optional<std::chrono::steady_clock::time_point> arrived;
        game.onOutput = [&](std::string_view) {
            if (!arrived && game.textAt(28, 11, block) == block) arrived = std::chrono::steady_clock::now();
        };
        game.waitFor([&] { return arrived.has_value(); }, 20000, false);
        if (!arrived) {
            bench::printNote("pacing: the title block never appeared");
            return 1;
        }
        ratios.push_back(std::chrono::duration<double, std::milli>(*arrived - start).count() / kDelaysMs);
    }
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    bench::printRow(
        "Pacing: start to title block / 3330 ms of delays (median of " + std::to_string(runs) + ")",
        bench::fixed(median, 4), "1.00 to 1.03", median >= 1.0 && median <= 1.03);
    bench::printNote("pacing: runs from " + bench::fixed(ratios.front(), 4) + " to " +
                     bench::fixed(ratios.back(), 4) + " (" + bench::fixed(median * kDelaysMs, 0) +
                     " ms median), timed to the read that completed the title block");
    return 0;
}
