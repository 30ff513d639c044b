// A long game recorded through the game's own recording session: the game
// speed benchmark's scripted players on the headless device, at no speed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/console.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/version.h"
#include "game_script.h"
#include "replay/session.h"
#include "support/test_game.h"

namespace nebula::bench {

// Records a game of `players` and `years` into `path`; the number of years
// it lasted, -1 when the script lost its way.
inline int recordScriptedGame(const std::filesystem::path& path, std::uint64_t seed, int players, int years) {
    SessionOptions so;
    so.record = path;
    so.seed = seed;
    so.speed = 0;
    so.muted = true;
    so.gameVersion = std::string(kVersion);
    so.saveFolder = path.parent_path() / "saves";
    so.realTimeWaits = false;
    Session session(so);
    HeadlessDevice dev;
    Console con(session.attach(&dev));
    GameRandom random(session.seed());
    Game game(con, random, session.saves());
    game.startMuted = session.startMuted();
    int played = 0;
    game.onBegin = [&](const Game& g) { session.gameBegan(g.state); };
    game.afterYear = [&](const Game& g) {
        session.yearDone(g.state.year - 1, storedStateChecksum(g.state));
        ++played;
    };
    // The logic game types the same setup, so that both reach the same end.
    testing::typeNewGame(dev, players, years);
    Script script(dev, con, game.state);
    dev.keySource = [&] { return script.next(); };
    try {
        const GameEnd end = runGame(game);
        session.gameEnded(game.state, end == GameEnd::quit);
    } catch (const InputClosed&) {
        return -1;
    }
    return played;
}

}  // namespace nebula::bench
