// A slow link: the terminal takes only so many bytes a second (a throttled
// pseudo-terminal whose line speed says so).
// - The title screen's stars, planet and sweeps make 2330 ms of delays from
//   the first star to the title block: the time between their arrival on
//   the terminal against those delays plus the time the bytes between them
//   take on the line, at 9600 and 2400 bytes a second. A pause starts once
//   its frame has arrived, so a slow link adds its bytes' time to the
//   delays and never eats into them.
// - The whole recorded game at 2400 bytes a second: each stretch from the
//   keys typed at one wait to the last frame before the next (a turn's
//   screens, a year's end with its map, battles and events) against the same
//   stretch on a link without a limit, which keeps the delays' pace, plus
//   the stretch's bytes' time on the slow line.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorded_game.h"
#include "screen_diff.h"

using namespace nebula;

namespace {

using Clock = std::chrono::steady_clock;

// A star of the title; not the box character the game writes at its start
// to learn how wide the terminal draws it.
bool anyStar(const e2e::PtyGame& game) {
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c)
            if (const std::string& ch = game.cell(c, r).ch; ch != " " && ch != "\u2500") return true;
    return false;
}

}  // namespace

int main() {
    constexpr double kDelaysMs = 100 * 5 + 3 * 61 * 2 * 5;
    const std::string block = "──══NEBULA DOMINATION══──";
    for (int rate : {9600, 2400}) {
        e2e::PtyOptions options;
        options.bytesPerSecond = rate;
        e2e::PtyGame game({"--mute"}, options);
        std::optional<Clock::time_point> first;
        std::optional<Clock::time_point> last;
        std::size_t bytesAtFirst = 0;
        std::size_t bytesAtLast = 0;
        game.onOutput = [&](std::string_view) {
            if (!first && anyStar(game)) {
                first = Clock::now();
                bytesAtFirst = game.output().size();
            }
            if (!last && game.textAt(28, 11, block) == block) {
                last = Clock::now();
                bytesAtLast = game.output().size();
            }
        };
        game.waitFor([&] { return last.has_value(); }, 30000, false);
        if (!first || !last) {
            bench::printNote("slow link: the title never arrived at " + std::to_string(rate) + " bytes/s");
            return 1;
        }
        const double measured = std::chrono::duration<double, std::milli>(*last - *first).count();
        // The pauses' filler is the delays' time on the line, not the frames'.
        const std::string_view between =
            std::string_view(game.output()).substr(bytesAtFirst, bytesAtLast - bytesAtFirst);
        const std::size_t frameBytes = bench::shownBytes(between);
        const double lineMs = static_cast<double>(frameBytes) * 1000.0 / rate;
        const double ratio = measured / (kDelaysMs + lineMs);
        bench::printRow(
            "Slow link: title screen, first star to title block / its delays and its bytes' time at " +
                std::to_string(rate) + " bytes/s",
            bench::fixed(ratio, 3), "0.95 to 1.05", ratio >= 0.95 && ratio <= 1.05);
        bench::printNote("slow link at " + std::to_string(rate) + " bytes/s: " + bench::fixed(measured, 0) +
                         " ms for " + bench::fixed(kDelaysMs, 0) + " ms of delays and " +
                         std::to_string(frameBytes) + " bytes of frames (" + bench::fixed(lineMs, 0) +
                         " ms on the line) and " + std::to_string(between.size() - frameBytes) +
                         " of the pauses' filler between the first star and the title block");
    }

    bench::RecordedRun runs[2];
    for (int i = 0; i < 2; ++i) {
        e2e::PtyOptions options;
        options.bytesPerSecond = i == 0 ? 0 : 2400;
        e2e::PtyGame game(bench::recordedGameArguments(), options);
        runs[i] = bench::playRecordedGame(game);
        if (!runs[i].finished || runs[i].segments.size() != runs[0].segments.size()) {
            bench::printNote("slow link: the recorded game did not play as recorded: " + runs[i].why);
            return 1;
        }
    }
    std::vector<double> ratios;
    std::string detail;
    for (std::size_t k = 0; k < runs[0].segments.size(); ++k) {
        double fast = runs[0].segments[k].milliseconds();
        if (fast < 1000) continue;  // a screen without pauses of its own
        double slow = runs[1].segments[k].milliseconds();
        double expected = fast + static_cast<double>(runs[1].segments[k].bytes) * 1000.0 / 2400;
        ratios.push_back(slow / expected);
        detail += (detail.empty() ? "" : ", ") + bench::fixed(fast, 0) + " ms + " +
                  std::to_string(runs[1].segments[k].bytes) + " B -> " + bench::fixed(slow / expected, 3);
    }
    double worst = *std::max_element(ratios.begin(), ratios.end());
    double best = *std::min_element(ratios.begin(), ratios.end());
    bench::printRow(
        "Slow link: every stretch of a whole recorded game at 2400 bytes/s / its pace without a limit and "
        "its "
        "bytes' time (" +
            std::to_string(ratios.size()) + " stretches of 1 s or more)",
        bench::fixed(best, 3) + " to " + bench::fixed(worst, 3), "0.95 to 1.05 each",
        worst <= 1.05 && best >= 0.95);
    bench::printNote(
        "slow link, recorded game at 2400 bytes/s, each stretch's length without a limit, its bytes and its "
        "ratio: " +
        detail);
    return 0;
}
