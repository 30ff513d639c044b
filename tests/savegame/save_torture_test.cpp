// The save files under real kills and real races, for as long as wanted
// (scripts/save-torture): a game saving is killed with SIGKILL at a random
// moment, sometimes a load undoing it is killed too, and then the name must
// load as the whole old or the whole new game; two games save one name at
// the same moment, sometimes one of them killed, and the name must hold one
// of their games whole. Runs only when NEBULA_TORTURE_KILLS or
// NEBULA_TORTURE_RACES asks for rounds; NEBULA_TORTURE_SEED repeats a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "savegame/save_codec.h"
#include "savegame/save_files.h"
#include "support/test_game.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using FileSet = std::array<std::optional<Bytes>, 4>;

long numberFromEnv(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

FileSet savedSet(const SaveFileBytes& files) {
    FileSet set;
    for (std::size_t k = 0; k < 4; ++k) set[k] = files[k];
    return set;
}

FileSet setOnDisk(const fs::path& folder, const std::string& name) {
    FileSet set;
    for (int k = 1; k <= 4; ++k) {
        fs::path p = folder / (name + ".ZR" + std::to_string(k));
        if (!fs::exists(fs::symlink_status(p))) continue;
        std::ifstream in(p, std::ios::binary);
        set[static_cast<std::size_t>(k - 1)] =
            Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return set;
}

bool anyHiddenFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".")) return true;
    }
    return false;
}

SaveFileBytes game(int humans, int year) {
    GameState s{};
    testing::makeSimpleGalaxy(s, humans);
    s.year = static_cast<std::int16_t>(year);
    s.yearsElapsed = static_cast<std::int16_t>(year - 2300);
    for (auto& seen : s.shipLog) seen.seenYear = static_cast<std::int16_t>(year);
    return encodeSavedGame(s);
}

// A child that waits for a byte on `go`, then runs `body` and ends.
template <typename Body>
pid_t startChild(int go, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        char byte = 0;
        if (::read(go, &byte, 1) != 1) _exit(3);
        body();
        _exit(0);
    }
    return pid;
}

// Ends a child after `micros`; true when it was killed before it finished.
bool killAfter(pid_t pid, long micros) {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

// How long a child takes from the go byte to its end, for the median of a
// few runs of `body`: the window the kills are spread over.
template <typename Body>
long childMicros(Body body) {
    std::vector<long> times;
    for (int i = 0; i < 9; ++i) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return 0;
        pid_t pid = startChild(pipeEnds[0], body);
        auto start = std::chrono::steady_clock::now();
        if (::write(pipeEnds[1], "t", 1) != 1) return 0;
        waitpid(pid, nullptr, 0);
        auto spent = std::chrono::steady_clock::now() - start;
        times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(spent).count());
        close(pipeEnds[0]);
        close(pipeEnds[1]);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Figures {
    long rounds = 0, killedInSave = 0, finishedFirst = 0, killedInUndo = 0;
    long endedOld = 0, endedNew = 0, endedMixed = 0, leftovers = 0;
};

TEST(SaveTorture, RandomKillsAndRacingSaves) {
    const long kills = numberFromEnv("NEBULA_TORTURE_KILLS", 0);
    const long races = numberFromEnv("NEBULA_TORTURE_RACES", 0);
    if (kills == 0 && races == 0) GTEST_SKIP() << "scripts/save-torture runs this";
    const auto seed =
        static_cast<std::uint32_t>(numberFromEnv("NEBULA_TORTURE_SEED", std::random_device{}()));
    std::mt19937 dice(seed);
    auto uniform = [&](long high) { return std::uniform_int_distribution<long>(0, high)(dice); };

    fs::path folder = fs::temp_directory_path() / ("nebula-torture-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const SaveFileBytes games[2] = {game(2, 2310), game(3, 2320)};
    const FileSet sets[2] = {savedSet(games[0]), savedSet(games[1])};
    const long saveMicros = childMicros([&] { SaveSlot(folder, "T").write(games[0]); });
    const long loadMicros = childMicros([&] { SaveSlot(folder, "T").read(); });
    fs::remove_all(folder);
    fs::create_directories(folder);

    // Kills: each round saves the other game over the one the name holds,
    // so old and new always differ in every file.
    Figures k;
    FileSet held{};  // no save at first
    int next = 0;
    for (long r = 0; r < kills; ++r) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const FileSet& newSet = sets[next];
        pid_t saver = startChild(pipeEnds[0], [&] { SaveSlot(folder, "T").write(games[next]); });
        ASSERT_EQ(::write(pipeEnds[1], "s", 1), 1);
        // Up to a tenth past the time of a whole save, so that some finish.
        (killAfter(saver, uniform(saveMicros * 11 / 10)) ? k.killedInSave : k.finishedFirst)++;
        if (uniform(2) == 0) {
            pid_t loader = startChild(pipeEnds[0], [&] { SaveSlot(folder, "T").read(); });
            ASSERT_EQ(::write(pipeEnds[1], "l", 1), 1);
            if (killAfter(loader, uniform(loadMicros))) ++k.killedInUndo;
        }
        close(pipeEnds[0]);
        close(pipeEnds[1]);

        ReadSaveFiles read = SaveSlot(folder, "T").read();
        FileSet now = setOnDisk(folder, "T");
        bool whole = now == held || now == newSet;
        if (read.problem == FileProblem::none && savedSet(read.files) != now) whole = false;
        if (!whole)
            ++k.endedMixed;
        else if (now == held)
            ++k.endedOld;
        else
            ++k.endedNew;
        EXPECT_TRUE(whole) << "kill round " << r << ", seed " << seed;
        if (anyHiddenFile(folder)) ++k.leftovers;
        held = now;
        if (held == newSet) next = 1 - next;
        ++k.rounds;
    }

    // Races: two games save one name at the same moment, and in every
    // fourth round one of them is killed on the way.
    Figures c;
    long wonBy[2] = {0, 0};
    for (long r = 0; r < races; ++r) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t savers[2];
        for (int g = 0; g < 2; ++g) {
            savers[g] = startChild(
                pipeEnds[0], [&] { _exit(SaveSlot(folder, "T").write(games[g]) != FileProblem::none); });
        }
        ASSERT_EQ(::write(pipeEnds[1], "gg", 2), 2);
        bool killing = r % 4 == 3;
        int victim = static_cast<int>(uniform(1));
        for (int g = 0; g < 2; ++g) {
            if (killing && g == victim) {
                if (killAfter(savers[g], uniform(2 * saveMicros))) ++c.killedInSave;
                continue;
            }
            int status = 0;
            waitpid(savers[g], &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "race " << r << ": a save failed";
        }
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        ReadSaveFiles read = SaveSlot(folder, "T").read();
        FileSet now = setOnDisk(folder, "T");
        bool whole = now == sets[0] || now == sets[1];
        if (read.problem == FileProblem::none && savedSet(read.files) != now) whole = false;
        if (!whole)
            ++c.endedMixed;
        else if (now == sets[0])
            ++wonBy[0];
        else if (now == sets[1])
            ++wonBy[1];
        EXPECT_TRUE(whole) << "race round " << r << ", seed " << seed;
        if (anyHiddenFile(folder)) ++c.leftovers;
        ++c.rounds;
    }
    fs::remove_all(folder);

    std::cout << "seed " << seed << "; a child saving takes " << saveMicros << " us, one loading "
              << loadMicros << " us\n"
              << "kills: " << k.rounds << " rounds, " << k.killedInSave << " saves killed, "
              << k.finishedFirst << " finished before the kill, " << k.killedInUndo
              << " undoing loads killed; the name then held " << k.endedOld << " old, " << k.endedNew
              << " new, " << k.endedMixed << " neither; " << k.leftovers << " rounds left hidden files\n"
              << "races: " << c.rounds << " rounds, " << c.killedInSave
              << " savers killed; the name then held " << wonBy[0] << " times the first game, " << wonBy[1]
              << " times the second, " << c.endedMixed << " neither; " << c.leftovers
              << " rounds left hidden files\n";
    EXPECT_EQ(k.leftovers + c.leftovers, 0);
}

}  // namespace
}  // namespace nebula
