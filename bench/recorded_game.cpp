#include "recorded_game.h"

#include <algorithm>
#include <deque>

#include "support/terminal_keys.h"

namespace nebula::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The keys of the game: a character is its key, '|' is Enter, <Fn>,
// <AltQ> as named. The first entry is typed from the title on; each of the
// others at a command menu; when they are used up every menu gets F10, and
// any other wait gets Enter.
const char* const kStart = "|N|4|AL|ADM|BO|CPT|CY|LT|DI|GEN|50|0|Y|";
const char* const kTurns[] = {
    "<F1>A|E|40| <F1>A|B|50| <F10>",
    "<F1>B|F|40| <F10>",
    "<F1>C|G|40| <F1>C|D|40| <F10>",
    "<F1>D|H|40| <F1>D|I|40| <F10>",
    "<F10>",
    "<F10>",
    "<F10>",
    "<F10>",
    "<F10>",
    "<F10>",
    "<AltQ>",
};

bool atMenu(const e2e::PtyGame& game) {
    return game.textAt(1, 20, 9) == "F1=ATTACK" && game.textAt(1, 23, 8) == "F10=DONE" &&
           !game.cursorVisible();
}

}  // namespace

std::size_t shownBytes(std::string_view output) {
    return output.size() - static_cast<std::size_t>(std::count(output.begin(), output.end(), '\0'));
}

std::vector<std::string> recordedGameArguments() { return {"--mute", "--seed", "307"}; }

RecordedRun playRecordedGame(e2e::PtyGame& game) {
    RecordedRun run;
    Clock::time_point lastOutput = Clock::now();
    std::size_t bytes = 0;
    auto previous = std::move(game.onOutput);
    game.onOutput = [&](std::string_view chunk) {
        // A pause's filler is its quiet.
        const std::size_t shown = shownBytes(chunk);
        if (shown > 0) lastOutput = Clock::now();
        bytes += shown;
        run.bytes += shown;
        if (previous) previous(chunk);
    };
    auto type = [&](const std::string& keys) {
        if (!run.segments.empty()) {
            run.segments.back().lastOutput = lastOutput;
            run.segments.back().bytes = bytes;
        }
        bytes = 0;
        run.segments.push_back({Clock::now(), Clock::now(), 0});
        game.send(testing::terminalBytes(keys));
        lastOutput = Clock::now();  // the quiet that tells of a wait starts now
    };
    // Waits until the game waits: at a line read a moment of quiet, at the
    // menu a longer one (pauses end in silence too).
    auto waits = [&] {
        return game.waitFor(
            [&] {
                if (game.waitExit(0)) return true;
                auto quiet = Clock::now() - lastOutput;
                if (game.cursorVisible()) return quiet > std::chrono::milliseconds(150);
                return atMenu(game) && quiet > std::chrono::milliseconds(400);
            },
            30000, false);
    };
    if (!game.waitForText("NEBULA DOMINATION", 20000) || !waits()) {
        run.why = "no title";
        return run;
    }
    type(kStart);
    std::size_t turn = 0;
    for (int wait = 0; wait < 2000; ++wait) {
        bool waiting = waits();
        if (game.waitExit(0)) {
            run.finished = true;
            break;
        }
        if (!waiting) {
            run.why = "the game neither waited nor ended\n" + game.screenText();
            break;
        }
        if (atMenu(game)) {
            type(turn < std::size(kTurns) ? kTurns[turn++] : "<F10>");
        } else {
            type("|");
        }
    }
    if (!run.segments.empty()) {
        run.segments.back().lastOutput = lastOutput;
        run.segments.back().bytes = bytes;
    }
    game.onOutput = std::move(previous);
    return run;
}

}  // namespace nebula::bench
