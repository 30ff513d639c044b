/*
 * Drives the real game through its scripted runs by watching the terminal for moments when it
 * waits for keys. playWholeGame makes a temporary data folder, passes it to playRun for one run
 * after another and stops at the first that fails. playRun alternates between waiting for quiet
 * and typing the next keys. Failures travel back as text, with an empty string for success, while
 * the count of waits grows through a reference.
 */
#include "whole_games.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/terminal_keys.h"

namespace nebula::bench {

namespace {

using Clock = std::chrono::steady_clock;

bool atMenu(const e2e::PtyGame& game) {
    return game.textAt(1, 20, 9) == "F1=ATTACK" && game.textAt(1, 23, 8) == "F10=DONE" &&
           !game.cursorVisible();
}

// Plays one run; empty when it ended as it should (the game exited).
std::string playRun(const transcript::RunScript& run, const std::string& dataHome,
                    const std::vector<std::string>& prefix,
                    const std::function<void(const e2e::PtyGame&)>& ended, int& waits) {
    e2e::PtyOptions options;
    options.dataHome = dataHome;
    options.prefix = prefix;
    e2e::PtyGame game({"--mute", "--seed", std::to_string(run.seed)}, options);
    Clock::time_point lastOutput = Clock::now();
    game.onOutput = [&](std::string_view) { lastOutput = Clock::now(); };
    // The game waits: at a line read (the cursor shows) after a moment of
    // quiet, at the menu after a longer one (pauses end in silence too).
    auto waitsNow = [&] {
        return game.waitFor(
            [&] {
                // An exit also ends the wait with true, so the caller has to test for it before it
                // types.
                if (game.waitExit(0)) return true;
                auto quiet = Clock::now() - lastOutput;
                if (game.cursorVisible()) return quiet > std::chrono::milliseconds(150);
                return atMenu(game) && quiet > std::chrono::milliseconds(400);
            },
            30000, false);
    };
    auto type = [&](const std::string& keys) {
        game.send(testing::terminalBytes(keys));
        // Typing restarts the quiet time; otherwise the silence before the keys would still count,
        // and the next wait could end before the game has answered them.
        lastOutput = Clock::now();
    };
    if (!game.waitForText("NEBULA DOMINATION", 20000) || !waitsNow()) return "no title";
    type(run.start);
    std::size_t turn = 0;
    for (int i = 0; i < 5000; ++i) {
        bool waiting = waitsNow();
        if (game.waitExit(0)) {
            // Reached only after an exit, while the game object still holds its output; a failed
            // run returns without this call.
            ended(game);
            return "";
        }
        if (!waiting) return "the game neither waited nor ended\n" + game.screenText();
        ++waits;
        if (atMenu(game)) {
            // With two turns, the first two menus take turns[0] and turns[1], and the third gets
            // F10.
            type(turn < run.turns.size() ? run.turns[turn++] : "<F10>");
        } else {
            type("|");
        }
    }
    return "the run did not end\n" + game.screenText();
}

}  // namespace

WholeGame playWholeGame(const transcript::GameScript& script, const std::vector<std::string>& prefix,
                        const std::function<void(const e2e::PtyGame&)>& ended) {
    WholeGame result;
    // A writable array, because mkdtemp puts the folder's real name over the X's.
    char dir[] = "/tmp/nebula-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        result.why = "no data folder";
        return result;
    }
    for (std::size_t r = 0; r < script.runs.size(); ++r) {
        std::string why = playRun(script.runs[r], dir, prefix, ended, result.waits);
        if (!why.empty()) {
            result.why = script.name + ", run " + std::to_string(r + 1) + ": " + why;
            break;
        }
    }
    result.finished = result.why.empty();
    std::error_code ignored;
    // With the error code a failed removal does not throw, and the result stands.
    std::filesystem::remove_all(dir, ignored);
    return result;
}

}  // namespace nebula::bench
