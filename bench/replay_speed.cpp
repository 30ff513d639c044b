// Replay speed: a whole 500-year game of four players is recorded through
// the game's own recording session (the game speed benchmark's scripted
// players on the headless device), then the game's binary replays it with
// --replay FILE --check --speed 0: headless, every year checked against the
// recording. The time is the whole run of the binary, start-up included.
#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recorded_session.h"
#include "replay/recording.h"
#include "report.h"

using namespace nebula;
using bench::fixed;

namespace {

constexpr int kPlayers = 4;
constexpr int kYears = 500;
namespace fs = std::filesystem;

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2024;
    fs::path dir = fs::temp_directory_path() / "nebula-bench-replay";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path recording = dir / "game.rec";
    int years = bench::recordScriptedGame(recording, seed, kPlayers, kYears);
    if (years <= kYears) {
        std::printf("- replay speed: the recorded game lasted %d years, not %d\n", years, kYears + 1);
        return 1;
    }
    // The median whole run of the binary with `arguments`, or no value when
    // a run failed.
    auto time = [&](const std::string& arguments, std::vector<double>& times) {
        std::string command =
            joined({"'", NEBULA_BINARY, "' ", arguments, " >'", (dir / "out.txt").string(), "' 2>&1"});
        for (int i = 0; i < runs; ++i) {
            auto start = std::chrono::steady_clock::now();
            int status = std::system(command.c_str());
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
        }
        std::sort(times.begin(), times.end());
        return true;
    };
    std::vector<double> times;
    if (!time(joined({"--replay '", recording.string(), "' --check --speed 0"}), times)) {
        std::printf("- replay speed: the replay failed\n");
        return 1;
    }
    double median = times[times.size() / 2];
    auto bytes = fs::file_size(recording);
    std::printf(
        "| Replay speed: `--replay --check --speed 0` of a recorded %d-year game of %d players, whole run "
        "(median of %d) | %s ms | < 500 ms | %s |\n",
        kYears, kPlayers, runs, fixed(median, 1).c_str(), median < 500 ? "pass" : "miss");
    std::printf("- replay speed: %d years checked, recording of %s KiB (%ju bytes); runs from %s to %s ms\n",
                years, fixed(static_cast<double>(bytes) / 1024, 0).c_str(),
                static_cast<std::uintmax_t>(bytes), fixed(times.front(), 1).c_str(),
                fixed(times.back(), 1).c_str());

    // The story of the same game: replayed, then told as the table.
    std::vector<double> story;
    if (!time(joined({"--stats '", recording.string(), "'"}), story)) {
        std::printf("- story: --stats failed\n");
        return 1;
    }
    median = story[story.size() / 2];
    std::printf(
        "| Story of a recording: `--stats` of the same %d-year game of %d players, whole run (median of "
        "%d) | %s ms | < 500 ms | %s |\n",
        kYears, kPlayers, runs, fixed(median, 1).c_str(), median < 500 ? "pass" : "miss");
    fs::remove_all(dir);
    return 0;
}
