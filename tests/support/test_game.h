// A game on the headless console, for tests.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game.h"
#include "core/headless_device.h"
#include "savegame/save_store.h"

namespace nebula::testing {

// The saved games of a test's game: the files of the folder the test
// names. Before it names one there are none: a look finds nothing, a load
// reads nothing and a save fails, and nothing is written anywhere.
class TestSaves : public SaveStore {
public:
    void useFolder(std::filesystem::path folder) { folder_.emplace(std::move(folder)); }
    bool exists(std::string_view name) override { return folder_ && folder_->exists(name); }
    ReadSaveFiles read(std::string_view name) override {
        return folder_ ? folder_->read(name) : ReadSaveFiles{FileProblem::missing, {}};
    }
    FileProblem write(std::string_view name, const SaveFileBytes& files) override {
        return folder_ ? folder_->write(name, files) : FileProblem::failed;
    }
    void recover() override {
        if (folder_) folder_->recover();
    }

private:
    std::optional<FolderSaveStore> folder_;
};

// A game whose random draws are the given values, in order; when they run
// out the draws go on from a seeded generator.
struct ScriptedGame {
    explicit ScriptedGame(std::vector<int> values = {}, std::uint64_t fallbackSeed = 1)
        : rng(std::move(values), fallbackSeed), game(con, rng, saves) {
        game.state.soundFactor = 1;
    }
    HeadlessConsole con;
    ScriptedRandom rng;
    TestSaves saves;
    Game game;
    GameState& s() { return game.state; }
};

// A game with a seeded generator.
struct SeededGame {
    explicit SeededGame(std::uint64_t seed = 1) : rng(seed), game(con, rng, saves) {
        game.state.soundFactor = 1;
    }
    HeadlessConsole con;
    GameRandom rng;
    TestSaves saves;
    Game game;
    GameState& s() { return game.state; }
};

// A small galaxy for tests: 26 planets on distinct cells (planet i at
// column 40 + i, row i % 24 + 1 unless moved), planets 1..humans owned by
// the humans with 100 ships, the rest by the computer with 10 ships,
// every slot empty, named players.
void makeSimpleGalaxy(GameState& s, int humans = 2);

}  // namespace nebula::testing

namespace nebula::testing {

// Plays a whole game on the headless console from what the game waits for:
// at the command menu it takes the next keys of that turn's script (F10
// when there is none), and it answers every other read with Enter. The
// turns seen are recorded as (year, player).
class ScreenPlayer {
public:
    ScreenPlayer(HeadlessConsole& con, const GameState& state) : con_(con), state_(state) {}
    // Keys to press at the n-th menu shown (0-based), in place of F10.
    void atMenu(int n, std::vector<KeyPress> keys) { scripts_[n] = std::move(keys); }
    std::optional<KeyPress> next();
    const std::vector<std::pair<int, int>>& turns() const { return turns_; }
    int menusShown() const { return menus_; }

private:
    HeadlessConsole& con_;
    const GameState& state_;
    std::map<int, std::vector<KeyPress>> scripts_;
    std::deque<KeyPress> pending_;
    std::vector<std::pair<int, int>> turns_;
    int menus_ = 0;
    int guard_ = 0;
};

// Typed lines of a new game's setup: Enter at the title, "N" at the load
// question, the players, the years, the lowest total production, and "Y".
void typeNewGame(HeadlessDevice& keys, int humans, int years, int minimumProduction = 0);

inline KeyPress fKey(int n) { return {scan::f(n), true}; }
inline KeyPress plainKey(char c) { return {static_cast<std::uint8_t>(c), false}; }
std::vector<KeyPress> lineKeys(std::string_view text);

}  // namespace nebula::testing
