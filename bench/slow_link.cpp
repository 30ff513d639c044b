// A slow link: the terminal takes only so many bytes a second (a throttled
// pseudo-terminal whose line speed says so). The title screen's stars,
// planet and sweeps make 2330 ms of delays from the first star to the title
// block; the figure is the time between their arrival on the terminal
// against those delays, at 9600 and 2400 bytes a second.
#include <chrono>
#include <optional>
#include <string>

#include "screen_diff.h"

using namespace nebula;

namespace {

using Clock = std::chrono::steady_clock;

bool anyStar(const e2e::PtyGame& game) {
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c)
            if (game.cell(c, r).ch != " ") return true;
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
        game.onOutput = [&](std::string_view) {
            if (!first && anyStar(game)) first = Clock::now();
            if (!last && game.textAt(28, 11, block) == block) last = Clock::now();
        };
        game.waitFor([&] { return last.has_value(); }, 30000, false);
        if (!first || !last) {
            bench::printNote("slow link: the title never arrived at " + std::to_string(rate) + " bytes/s");
            return 1;
        }
        double ratio = std::chrono::duration<double, std::milli>(*last - *first).count() / kDelaysMs;
        bench::printRow("Slow link: title screen, first star to title block / its delays at " +
                            std::to_string(rate) + " bytes/s",
                        bench::fixed(ratio, 3), "<= 1.05", ratio <= 1.05);
        bench::printNote("slow link at " + std::to_string(rate) + " bytes/s: " +
                         bench::fixed(ratio * kDelaysMs, 0) + " ms for " + bench::fixed(kDelaysMs, 0) +
                         " ms of delays; " + std::to_string(game.output().size()) + " bytes by then");
    }
    return 0;
}
