// A game on the headless console, for tests.
#pragma once

#include <string>
#include <vector>

#include "core/game.h"
#include "core/headless_console.h"

namespace nebula::testing {

// A game whose random draws are the given values, in order; when they run
// out the draws go on from a seeded generator.
struct ScriptedGame {
    explicit ScriptedGame(std::vector<int> values = {}, std::uint64_t fallbackSeed = 1)
        : rng(std::move(values), fallbackSeed), game(con, rng) {
        game.state.soundFactor = 1;
    }
    HeadlessConsole con;
    ScriptedRandom rng;
    Game game;
    GameState& s() { return game.state; }
};

// A game with a seeded generator.
struct SeededGame {
    explicit SeededGame(std::uint64_t seed = 1) : rng(seed), game(con, rng) { game.state.soundFactor = 1; }
    HeadlessConsole con;
    GameRandom rng;
    Game game;
    GameState& s() { return game.state; }
};

// A small galaxy for tests: 26 planets on distinct cells (planet i at
// column 40 + i, row i % 24 + 1 unless moved), planets 1..humans owned by
// the humans with 100 ships, the rest by the computer with 10 ships,
// every slot empty, named players.
void makeSimpleGalaxy(GameState& s, int humans = 2);

}  // namespace nebula::testing
