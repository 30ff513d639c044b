// A whole game run through a recording session on a headless device, wired
// as the game's main wires it: the session's devices and saves, its seed,
// and the notes of the game's beginning, years and end.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/console.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "replay/session.h"

namespace nebula::testing {

// Options of a live game recorded into the library in `state`, played on
// a headless device at no speed, its waits taking no time.
inline SessionOptions libraryOptions(const std::filesystem::path& state, const std::filesystem::path& saves) {
    SessionOptions o;
    o.recordingFolder = state;
    o.saveFolder = saves;
    o.speed = 0;
    o.gameVersion = "test";
    o.realTimeWaits = false;
    return o;
}

enum class Ending { over, inputClosed, replayLeft, replayQuit, refused };

// Plays one game of `options` on `screen`. `ready` sees the game before it
// starts (to give the device its keys); the game's console is on `con`.
inline Ending playSession(const SessionOptions& options, Device& screen,
                          const std::function<void(Game&)>& ready = nullptr, std::string* why = nullptr) {
    std::optional<Session> session;
    try {
        session.emplace(options);
    } catch (const RecordingError& e) {
        if (why) *why = e.what();
        return Ending::refused;
    }
    Console con(session->attach(&screen));
    GameRandom random(session->seed());
    Game game(con, random);
    game.saveFolder = options.saveFolder;
    game.saves = &session->saves();
    game.startMuted = session->startMuted();
    game.onBegin = [&](const Game& g) { session->gameBegan(g.state); };
    game.afterYear = [&](const Game& g) {
        session->yearDone(g.state.year - 1, storedStateChecksum(g.state));
    };
    if (ready) ready(game);
    try {
        runGame(game);
        session->gameEnded(game.state);
    } catch (const InputClosed&) {
        return Ending::inputClosed;
    } catch (const ReplayLeft& left) {
        if (why) *why = left.what();
        return Ending::replayLeft;
    } catch (const ReplayQuit&) {
        return Ending::replayQuit;
    } catch (const RecordingError& e) {
        if (why) *why = e.what();
        return Ending::refused;
    }
    return Ending::over;
}

// The typed lines of a new game's setup: Enter at the title, no load, the
// players' names (ranks "R1", "R2"...), the years, no lowest production, keep.
inline void typeSetup(HeadlessDevice& dev, const std::vector<std::string>& names, int years) {
    dev.typeLine("");
    dev.typeLine("N");
    dev.typeLine(std::to_string(names.size()));
    for (std::size_t p = 0; p < names.size(); ++p) {
        dev.typeLine(names[p]);
        dev.typeLine("R" + std::to_string(p + 1));
    }
    dev.typeLine(std::to_string(years));
    dev.typeLine("0");
    dev.typeLine("Y");
}

}  // namespace nebula::testing
