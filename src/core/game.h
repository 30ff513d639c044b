// The context every game operation works on: the state of one game, the
// console it is played on, its random source and its saved games. Nothing
// is global, so a test can run many games side by side.
#pragma once

#include <functional>
#include <vector>

#include "core/console.h"
#include "core/game_state.h"
#include "core/random.h"
#include "core/year_tally.h"

namespace nebula {

// Where saved games are read and written (savegame/save_store.h).
class SaveStore;

struct Game {
    Game(Console& console, Random& randomSource, SaveStore& savedGames)
        : con(console), rng(randomSource), saves(savedGames) {}

    GameState state{};
    Console& con;
    Random& rng;
    // Reads and writes the saved games: a folder's store, or one in front
    // of it (a recording notes what a load read; a replay answers from the
    // recording).
    SaveStore& saves;
    // Started with sound off (the --mute option).
    bool startMuted = false;
    // Called when the player switches the sound (F9): on or off now.
    std::function<void(bool soundOn)> soundSwitched;
    // Called after each year's update, once the year has advanced; lets a
    // test or benchmark look at every year of a whole game.
    std::function<void(const Game&)> afterYear;
    // What each side held as each year of the game began, from the start
    // (or the load) on: the story the end screen tells.
    std::vector<YearTally> years;
    // Called once the game has begun, before its first turn: a new game set
    // up, or a saved one loaded.
    std::function<void(const Game&)> onBegin;

    // A random integer 0..n-1.
    int random(int n) { return rng.random(n); }
    // Starts a tone of hertz x soundFactor.
    void tone(int hertz) { con.tone(hertz * state.soundFactor); }
    // tone, delay, silence: the usual sound effect step.
    void beep(int hertz, int milliseconds) {
        tone(hertz);
        con.delay(milliseconds);
        con.silence();
    }
};

}  // namespace nebula
