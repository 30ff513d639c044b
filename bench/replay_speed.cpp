// Replay speed: the game of the game speed benchmark (logic_game.h) is
// recorded through the game's own recording session, then the game's binary
// replays it with --replay FILE --check --speed 0: no screen, every year
// checked against the recording. The time is the whole run of the binary,
// start-up included. Beside it, in turn with each check, the same game
// played in-process on the headless console, as the game speed benchmark
// plays it: the check's cost against the game's logic, on the same machine
// in the same minute, and the end of the game both reach. NEBULA_BINARY in
// the environment names another build of the binary to time.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "logic_game.h"
#include "recorded_session.h"
#include "report.h"

extern char** environ;

using namespace nebula;
using bench::fixed;
using bench::kPlayers;
using bench::kYears;

namespace {

namespace fs = std::filesystem;

// One whole run of the binary with `arguments`, its output in `out`: the
// time it took, or no value when it failed.
std::optional<double> runBinary(const std::vector<std::string>& arguments, const fs::path& out) {
    const char* other = std::getenv("NEBULA_BINARY");  // another build's, to compare with
    std::string binary = other ? other : NEBULA_BINARY;
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int failed = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return std::nullopt;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return ms;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2024;
    // One core, for the game in this process and the binary it starts alike.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    std::string pattern = (fs::temp_directory_path() / "nebula-bench-replay-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::printf("- replay speed: no folder for the recording\n");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path recording = dir / "game.rec";
    const fs::path out = dir / "out.txt";
    int years = bench::recordScriptedGame(recording, seed, kPlayers, kYears);
    if (years <= kYears) {
        std::printf("- replay speed: the recorded game lasted %d years, not %d\n", years, kYears + 1);
        fs::remove_all(dir);
        return 1;
    }

    // The check and the logic alone, in turn, so that the machine's load
    // falls on both alike.
    std::vector<double> checks, logic, startUps;
    bench::LogicGame game;
    std::string said;
    for (int i = 0; i < runs; ++i) {
        std::optional<double> check =
            runBinary({"--replay", recording.string(), "--check", "--speed", "0"}, out);
        if (!check) {
            std::printf("- replay speed: the replay failed: %s\n", slurp(out).c_str());
            fs::remove_all(dir);
            return 1;
        }
        checks.push_back(*check);
        said = slurp(out);
        game = bench::playLogicGame(seed);
        logic.push_back(game.totalMs);
        if (std::optional<double> version = runBinary({"--version"}, out)) startUps.push_back(*version);
    }
    const double checkMs = median(checks);
    const double logicMs = median(logic);
    auto bytes = fs::file_size(recording);
    std::printf(
        "| Replay speed: `--replay --check --speed 0` of a recorded %d-year game of %d players, whole run "
        "(median of %d) | %s ms | < 500 ms | %s |\n",
        kYears, kPlayers, runs, fixed(checkMs, 1).c_str(), checkMs < 500 ? "pass" : "miss");
    std::printf("- replay speed: %d years checked, recording of %s KiB (%ju bytes); runs from %s to %s ms\n",
                years, fixed(static_cast<double>(bytes) / 1024, 0).c_str(),
                static_cast<std::uintmax_t>(bytes),
                fixed(*std::min_element(checks.begin(), checks.end()), 1).c_str(),
                fixed(*std::max_element(checks.begin(), checks.end()), 1).c_str());

    // The same game's end, told by the check and reached by the logic alone.
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "%016" PRIx64, game.checksum);
    const std::string expected = joined({"checked ", std::to_string(years), " years: final year ",
                                         std::to_string(game.finalYear), ", checksum ", checksum, "\n"});
    const bool same = game.finished && said == expected;
    const std::string ending =
        same ? joined({"both end in year ", std::to_string(game.finalYear), " with checksum ", checksum})
             : joined({"the games differ: the check said \"", said, "\" where the logic alone ends as \"",
                       expected, "\""});
    const double ratio = checkMs / logicMs;
    std::printf(
        "| Check against the logic alone: `--check` above / the same game played in-process as the game "
        "speed benchmark plays it (medians of %d, in turn) | %s x | <= 1.3 x | %s |\n",
        runs, fixed(ratio, 2).c_str(), same && ratio <= 1.3 ? "pass" : "miss");
    std::printf(
        "- check against the logic: check %s ms, logic alone %s ms (runs from %s to %s ms), the binary's "
        "start-up (`--version`) %s ms; %s\n",
        fixed(checkMs, 1).c_str(), fixed(logicMs, 1).c_str(),
        fixed(*std::min_element(logic.begin(), logic.end()), 1).c_str(),
        fixed(*std::max_element(logic.begin(), logic.end()), 1).c_str(),
        startUps.empty() ? "?" : fixed(median(startUps), 1).c_str(), ending.c_str());

    // The story of the same game: replayed, then told as the table.
    std::vector<double> story;
    for (int i = 0; i < runs; ++i) {
        std::optional<double> ms = runBinary({"--stats", recording.string()}, out);
        if (!ms) {
            std::printf("- story: --stats failed\n");
            fs::remove_all(dir);
            return 1;
        }
        story.push_back(*ms);
    }
    const double storyMs = median(story);
    std::printf(
        "| Story of a recording: `--stats` of the same %d-year game of %d players, whole run (median of "
        "%d) | %s ms | < 500 ms | %s |\n",
        kYears, kPlayers, runs, fixed(storyMs, 1).c_str(), storyMs < 500 ? "pass" : "miss");
    fs::remove_all(dir);
    return same ? 0 : 1;
}
