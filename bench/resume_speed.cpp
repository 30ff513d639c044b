// Resume speed: a whole 500-year game of four players is recorded through
// the game's own recording session (the game speed benchmark's scripted
// players), then cut off in its last year, before the last player's F10.
// The game's binary takes it up with --resume FILE in a pseudo-terminal;
// the time runs from the start of the binary to its command menu on the
// terminal, handed to the player.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recorded_session.h"
#include "report.h"
#include "screen_diff.h"

using namespace nebula;

namespace {

constexpr int kPlayers = 4;
constexpr int kYears = 500;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The recording up to (not with) the last F10 before its last checkpoint:
// the game at the command menu of its last turn of its last year.
std::string cutInItsLastYear(const std::string& text) {
    std::size_t lastYear = text.rfind(" year ");
    std::size_t lastF10 = text.rfind(" key F10\n", lastYear);
    if (lastYear == std::string::npos || lastF10 == std::string::npos) return {};
    return text.substr(0, text.rfind('\n', lastF10) + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2024;
    fs::path dir = fs::temp_directory_path() / "nebula-bench-resume";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path whole = dir / "whole.rec";
    int years = bench::recordScriptedGame(whole, seed, kPlayers, kYears);
    if (years <= kYears) {
        bench::printNote("resume speed: the recorded game lasted " + std::to_string(years) + " years, not " +
                         std::to_string(kYears + 1));
        return 1;
    }
    std::stringstream text;
    text << std::ifstream(whole).rdbuf();
    const std::string cut = cutInItsLastYear(text.str());
    if (cut.empty()) {
        bench::printNote("resume speed: no last year to cut the recording in");
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        fs::path file = dir / ("run-" + std::to_string(i) + ".rec");
        std::ofstream(file, std::ios::binary) << cut;
        e2e::PtyOptions options;
        options.dataHome = (dir / ("home-" + std::to_string(i))).string();
        fs::create_directories(options.dataHome);
        auto start = Clock::now();
        e2e::PtyGame game({"--mute", "--resume", file.string()}, options);
        bool handed = game.waitFor(
            [&] { return game.menuShown() && game.screenHas("RESUMED WHERE IT STOPPED"); }, 30000, false);
        auto end = Clock::now();
        if (!handed) {
            bench::printNote("resume speed: the game never came to its menu\n" + game.screenText());
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    bench::printRow(
        "Resume speed: `--resume` of a recorded " + std::to_string(kYears) + "-year game of " +
            std::to_string(kPlayers) +
            " players cut off in its last year, start to its command menu on the terminal (median "
            "of " +
            std::to_string(runs) + ")",
        bench::fixed(median, 1) + " ms", "< 500 ms", median < 500);
    bench::printNote("resume speed: " + std::to_string(years - 1) + " years replayed, recording of " +
                     bench::fixed(static_cast<double>(cut.size()) / 1024, 0) + " KiB; runs from " +
                     bench::fixed(times.front(), 1) + " to " + bench::fixed(times.back(), 1) + " ms");
    fs::remove_all(dir);
    return 0;
}
