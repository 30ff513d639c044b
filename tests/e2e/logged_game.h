// The game binary in a pseudo-terminal, for a test: when the test has
// failed by the time the game is done with, its log (what it wrote to its
// terminal, stderr included, how it ended and its last screen) is kept and
// printed.
#pragma once

#include <string>

#include "e2e/pty_game.h"
#include "support/game_log.h"

namespace nebula::e2e {

class LoggedGame : public PtyGame {
public:
    using PtyGame::PtyGame;
    ~LoggedGame() {
        if (!::testing::Test::HasFailure()) return;
        settle(200);  // what it still has to say
        waitExit(0);
        testing::keepLogIfFailed("the game, pid " + std::to_string(pid()), log());
    }
    LoggedGame(LoggedGame&&) = delete;
};

}  // namespace nebula::e2e
