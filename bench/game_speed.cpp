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
#include "support/screen.h"
#include "support/test_game.h"

using namespace nebula;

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

// The players: one fleet each per turn, from the planet with the most ships
// to a planet picked by a die, with a hundredth of its ships (at least one):
// small enough that no side wins before the 500 years are over.
class Script {
public:
    Script(HeadlessConsole& con, const GameState& s) : con_(con), s_(s) {}

    std::optional<KeyPress> next() {
        if (++keys_ > 5'000'000) return std::nullopt;  // lost: stop the run
        if (testing::atCommandMenu(con_)) {
            int turn = s_.year * 8 + s_.currentPlayer;
            if (turn != orderedTurn_ && ownsAPlanet()) {
                orderedTurn_ = turn;
                return KeyPress{scan::kF1, true};
            }
            return KeyPress{scan::kF10, true};
        }
        if (prompt(20, "SEND FROM PLANET: ")) return line(std::string(1, source()));
        if (prompt(21, "SEND TO PLANET  : ")) return line(std::string(1, target()));
        if (prompt(22, "SHIPS (ENTER=ABORT) : "))
            return line(std::to_string(std::max(1, s_.planet(source() - 'A' + 1).shipsAvailable / 100)));
        return KeyPress{kEnter, false};
    }

    long keys() const { return keys_; }

private:
    bool prompt(int row, std::string_view text) const {
        return con_.cursorRow() == row && con_.text(1, row, static_cast<int>(text.size())) == text;
    }

    // Queues the rest of the line and gives its first key.
    std::optional<KeyPress> line(const std::string& text) {
        con_.typeKeys(text.substr(1));
        con_.pressKey({kEnter, false});
        return KeyPress{static_cast<std::uint8_t>(text[0]), false};
    }

    bool ownsAPlanet() const {
        for (int i = 1; i <= kPlanetCount; ++i)
            if (s_.planet(i).owner == s_.currentPlayer) return true;
        return false;
    }

    char source() const {
        int best = 0;
        for (int i = 1; i <= kPlanetCount; ++i)
            if (s_.planet(i).owner == s_.currentPlayer &&
                (best == 0 || s_.planet(i).shipsAvailable > s_.planet(best).shipsAvailable))
                best = i;
        return static_cast<char>('A' + best - 1);
    }

    char target() {
        for (;;) {
            int i = 1 + dice_.random(kPlanetCount);
            if (!s_.planet(i).destroyed()) return static_cast<char>('A' + i - 1);
        }
    }

    HeadlessConsole& con_;
    const GameState& s_;
    GameRandom dice_{4242};
    long keys_ = 0;
    int orderedTurn_ = -1;
};

Result play(std::uint64_t seed) {
    HeadlessConsole con;
    GameRandom rng(seed);
    Game game(con, rng);
    game.startMuted = true;
    testing::typeNewGame(con, kPlayers, kYears);
    Script script(con, game.state);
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

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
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
