// Whatever a real game can save, the loader takes: whole games played by
// random commands, the state at every command menu (where Alt-S saves)
// encoded and decoded, and real saves made now and then loaded back.
// NEBULA_SAVE_GAMES plays more games.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "game/main_loop.h"
#include "savegame/save_codec.h"
#include "savegame/save_files.h"
#include "support/test_game.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;

// Plays like someone who knows the commands: sends fleets of random sizes
// from his planets, probes, ends turns, and saves every few menus.
class SavingPlayer {
public:
    SavingPlayer(testing::SeededGame& t, std::uint64_t seed, fs::path folder)
        : t_(t), dice_(seed), folder_(std::move(folder)) {}

    // Holds the first refusal only; empty means that every check so far passed.
    std::string failure;
    int menus = 0;
    int saves = 0;

    // A script in the queue is typed to its end before the screen is looked at again, so each menu
    // is checked once, when the player has nothing left to type.
    std::optional<KeyPress> next() {
        // Ends a game that would otherwise go on for ever; the test then expects no exception and
        // fails.
        if (++typed_ > 2000000) return std::nullopt;
        if (queue_.empty() && atMenu()) atEachMenu();
        if (queue_.empty()) {
            // A prompt no script expected: a letter, then Enter.
            if (dice_.random(2) == 0)
                line(std::string(1, static_cast<char>('A' + dice_.random(26))));
            else
                queue_.push_back({kEnter, false});
        }
        KeyPress key = queue_.front();
        queue_.pop_front();
        return key;
    }

private:
    bool atMenu() const {
        return t_.con.text(1, 20, 9) == "F1=ATTACK" && t_.con.cursorColumn() == 1 && t_.con.cursorRow() == 23;
    }

    void line(const std::string& text) {
        for (char c : text) queue_.push_back({static_cast<std::uint8_t>(c), false});
        queue_.push_back({kEnter, false});
    }

    void check(bool accepted, const char* what) {
        if (!accepted && failure.empty()) {
            const GameState& s = t_.s();
            failure = std::string(what) + " refused in year " + std::to_string(s.year) + ", player " +
                      std::to_string(s.currentPlayer);
        }
    }

    void atEachMenu() {
        ++menus;
        const GameState& s = t_.s();
        // Encoded at every menu, whether or not the player goes on to save, so far more states are
        // tried than there are save files.
        SaveFileBytes now = encodeSavedGame(s);
        check(decodeSavedGame(now[0], now[1], now[2], now[3]).has_value(), "the state at a menu");
        // The save was typed at the previous menu and nothing was played since, so the files on
        // disk must equal the state encoded now.
        if (savedLast_) {
            ReadSaveFiles read = SaveSlot(folder_, "REAL").read();
            check(read.problem == FileProblem::none && read.files == now, "the save just made");
            savedLast_ = false;
        }

        // Of 100 rolls, 0 to 4 save, 5 to 59 send a fleet, 60 to 64 probe and the other 35 end the
        // turn. A player without planets ends the turn on everything from 5 up.
        int roll = dice_.random(100);
        std::vector<int> own;
        for (int i = 1; i <= kPlanetCount; ++i) {
            if (s.planet(i).owner == s.currentPlayer) own.push_back(i);
        }
        if (roll < 5) {
            queue_.push_back({scan::kAltS, true});
            line("REAL");
            savedLast_ = true;
            ++saves;
        } else if (roll < 60 && !own.empty()) {
            const Planet& from =
                s.planet(own[static_cast<std::size_t>(dice_.random(static_cast<int>(own.size())))]);
            queue_.push_back({scan::kF1, true});
            line(std::string(1, from.letter));
            // Any of the 26 letters, so the target may be the player's own planet or a destroyed
            // one.
            line(std::string(1, static_cast<char>('A' + dice_.random(26))));
            // With 90 ships available this asks for 1 to 46. With none it still asks for 1, which
            // the game has to deal with.
            line(std::to_string(1 + dice_.random(std::max(1, from.shipsAvailable / 2 + 1))));
        } else if (roll < 65 && !own.empty()) {
            queue_.push_back({scan::f(2), true});  // the probe
            line(std::string(1, s.planet(own[0]).letter));
            line(std::string(1, static_cast<char>('A' + dice_.random(26))));
        } else {
            queue_.push_back({scan::kF10, true});
        }
    }

    testing::SeededGame& t_;
    GameRandom dice_;
    fs::path folder_;
    std::deque<KeyPress> queue_;
    long typed_ = 0;
    bool savedLast_ = false;
};

TEST(RealSaves, EverySaveOfARealGameLoads) {
    const char* env = std::getenv("NEBULA_SAVE_GAMES");
    const long games = env && *env ? std::atol(env) : 4;
    // The process number keeps test runs going on at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("nebula-real-saves-" + std::to_string(getpid()));
    long menus = 0, saves = 0;
    for (long n = 0; n < games; ++n) {
        std::uint64_t seed = 500 + static_cast<std::uint64_t>(n);
        testing::SeededGame t(seed);
        // The game must write where the player reads its saves back.
        t.saves.useFolder(folder);
        SavingPlayer player(t, seed * 31, folder);
        // The first four games have 1, 2, 3 and 4 players and last 50, 57, 64 and 71 years.
        testing::typeNewGame(t.con, 1 + static_cast<int>(n % 4), 50 + static_cast<int>(n * 7 % 40));
        t.con.keySource = [&] { return player.next(); };
        EXPECT_NO_THROW(runGame(t.game)) << "seed " << seed;
        EXPECT_EQ(player.failure, "") << "seed " << seed;
        menus += player.menus;
        saves += player.saves;
        // One broken game is enough to report; the rest are not played.
        if (::testing::Test::HasFailure()) break;
    }
    fs::remove_all(folder);
    // Guards against a run that passes because hardly anything was saved.
    EXPECT_GT(saves, games);
    std::cout << games << " games: " << menus << " menus checked, " << saves << " saves loaded\n";
}

}  // namespace
}  // namespace nebula
