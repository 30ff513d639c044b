// A game killed with SIGKILL at random moments and taken up again with the
// recording it left: each time it goes on to the very years (and keys) of
// the game played through without a stop, and a game killed before it
// began leaves nothing. NEBULA_RESUME_KILLS sets the number of kills (6 in
// ./test; scripts/resume-kills runs more), NEBULA_RESUME_SEED repeats a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "replay/library.h"
#include "replay/session_game.h"
#include "support/temp_folder.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using testing::Ending;

long envOr(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

const testing::NumberedGame kGame{{"ALICE"}, 50};

// Plays the whole game into the library in `state`.
Ending playThrough(const fs::path& state, const fs::path& saves) {
    HeadlessDevice dev;
    testing::GameKeys keys(dev, kGame);
    return testing::playSession(testing::libraryOptions(state, saves), dev,
                                [&](Game&) { dev.keySource = [&] { return keys.next(); }; });
}

// Starts a child that plays the game through once a byte comes on `go`.
pid_t startGame(int go, const fs::path& state, const fs::path& saves) {
    pid_t pid = ::fork();
    if (pid == 0) {
        char byte = 0;
        if (::read(go, &byte, 1) != 1) ::_exit(3);
        ::_exit(playThrough(state, saves) == Ending::over ? 0 : 4);
    }
    return pid;
}

std::vector<fs::path> gamesIn(const fs::path& state) {
    std::vector<fs::path> out;
    if (!fs::exists(state / "games")) return out;
    for (const auto& entry : fs::directory_iterator(state / "games")) out.push_back(entry.path());
    return out;
}

// Takes up the game left in `state` (its file `game`) and checks that it
// goes on to the years and keys of the game played through; `where` says
// which stop it was.
void resumeAndCompare(const fs::path& state, const fs::path& saves, const fs::path& game,
                      const testing::RecordedGame& whole, const std::string& where) {
    HeadlessDevice dev;
    testing::GameKeys keys(dev, kGame, testing::keysIn(game));
    SessionOptions options = testing::libraryOptions(state, saves);
    options.resume = fs::path();
    std::string why;
    ASSERT_EQ(testing::playSession(
                  options, dev, [&](Game&) { dev.keySource = [&] { return keys.next(); }; }, &why),
              Ending::over)
        << why << " (" << where << ")";
    const testing::RecordedGame resumed = testing::recordedGame(game);
    ASSERT_EQ(resumed.years, whole.years) << where;
    ASSERT_EQ(resumed.keys, whole.keys) << where;
}

// A game whose process ends abruptly once `keys` keys were taken, as a kill
// would end it there; its state is left in `state`.
void endAfterKeys(std::uint64_t keys, const fs::path& state, const fs::path& saves) {
    pid_t pid = ::fork();
    if (pid == 0) {
        HeadlessDevice dev;
        testing::GameKeys script(dev, kGame);
        std::uint64_t taken = 0;
        testing::playSession(testing::libraryOptions(state, saves), dev, [&](Game&) {
            dev.keySource = [&] {
                if (taken++ == keys) ::_exit(9);
                return script.next();
            };
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A game stopped at chosen moments: in the setup (its name, rank and length,
// before the game's first note and year), and in the game.
TEST(ResumeKills, AGameEndedInItsSetupOrLaterResumesToTheYearsOfTheGamePlayedThrough) {
    testing::TempFolder root("nebula-resume-setup");
    const fs::path saves = root.path() / "saves";
    ASSERT_EQ(playThrough(root.path() / "plain", saves), Ending::over);
    const testing::RecordedGame whole = testing::recordedGame(root.path() / "plain" / "last-game");
    for (std::uint64_t at : {8u, 12u, 18u, 200u}) {
        const fs::path state = root.path() / ("at-" + std::to_string(at));
        endAfterKeys(at, state, saves);
        std::vector<fs::path> games = gamesIn(state);
        ASSERT_EQ(games.size(), 1u) << "after " << at << " keys";
        ASSERT_NO_FATAL_FAILURE(
            resumeAndCompare(state, saves, games[0], whole, "after " + std::to_string(at) + " keys"));
    }
}

TEST(ResumeKills, AGameKilledAtAnyMomentResumesToTheYearsOfTheGamePlayedThrough) {
    const long kills = envOr("NEBULA_RESUME_KILLS", 6);
    const auto seed = static_cast<std::uint32_t>(envOr("NEBULA_RESUME_SEED", std::random_device{}()));
    std::mt19937 dice(seed);
    testing::TempFolder root("nebula-resume-kills");
    const fs::path saves = root.path() / "saves";

    ASSERT_EQ(playThrough(root.path() / "plain", saves), Ending::over);
    const testing::RecordedGame whole = testing::recordedGame(root.path() / "plain" / "last-game");
    ASSERT_GE(whole.years.size(), 10u) << "a game of several years";

    // How long the game takes: the window the kills are spread over.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(playThrough(root.path() / "timed", saves), Ending::over);
    const long window = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count());

    long killed = 0, beforeItBegan = 0, finished = 0;
    for (long round = 0; killed < kills && round < 4 * kills; ++round) {
        const fs::path state = root.path() / ("round-" + std::to_string(round));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t pid = startGame(go[0], state, saves);
        const long at = std::uniform_int_distribution<long>(0, window)(dice);
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(go[0]);
        ::close(go[1]);
        if (!WIFSIGNALED(status)) {
            ++finished;
            fs::remove_all(state);
            continue;
        }
        ++killed;
        std::vector<fs::path> games = gamesIn(state);
        if (games.empty()) {
            // Killed at the title or the load question: nothing to take up.
            ++beforeItBegan;
            continue;
        }
        ASSERT_EQ(games.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(resumeAndCompare(state, saves, games[0], whole,
                                                 "seed " + std::to_string(seed) + ", killed " +
                                                     std::to_string(at) + " us in, after " +
                                                     std::to_string(testing::keysIn(games[0])) + " keys"));
        fs::remove_all(state);
    }
    std::cout << "[ resumed ] " << killed - beforeItBegan << " games killed at random moments, "
              << beforeItBegan << " killed before they began, " << finished << " finished first (seed "
              << seed << ", " << window / 1000 << " ms a game)\n";
    EXPECT_EQ(killed, kills) << "the games finished before the kills came";
}

}  // namespace
}  // namespace nebula
