// What a game played from several terminals relies on: the game tells its
// device how many players there are and their names, whose screen it is (each player's name
// and rank at setup, each turn) and when the screens are everyone's again,
// so that every key a player types is read while it is his.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/game.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "savegame/save_codec.h"
#include "savegame/save_files.h"
#include "support/test_game.h"

namespace nebula {
namespace {

// An extended key in the log of keys.
std::string extended(std::uint8_t code) { return "<" + std::to_string(code) + ">"; }

// Notes each call of the seam and which player's the keys were.
class TurnLog : public DeviceWrapper {
public:
    using DeviceWrapper::DeviceWrapper;
    void players(int count) override {
        events.push_back("players " + std::to_string(count));
        DeviceWrapper::players(count);
    }
    void named(int player, std::string_view name) override {
        events.push_back("named " + std::to_string(player) + " " + std::string(name));
        DeviceWrapper::named(player, name);
    }
    void turn(int player) override {
        events.push_back("turn " + std::to_string(player));
        current = player;
        DeviceWrapper::turn(player);
    }
    KeyPress nextKey(Read what) override {
        KeyPress key = DeviceWrapper::nextKey(what);
        keysOf[current] += key.extended ? extended(key.code) : std::string(1, static_cast<char>(key.code));
        return key;
    }
    std::vector<std::string> events;
    std::map<int, std::string> keysOf;
    int current = 0;
};

TEST(SeatTurns, EachPlayersNameAndTurnAreHisAndTheRestIsEveryones) {
    HeadlessDevice keys;
    TurnLog log(keys);
    Console con(log);
    GameRandom random(5);
    testing::TestSaves saves;
    Game game(con, random, saves);
    for (const char* line : {"", "N", "2", "ANN", "CAPTAIN", "BEN", "MAJOR", "50", "0", "Y"})
        keys.typeLine(line);
    keys.pressF(10);    // Ann ends her turn
    keys.pressAltQ();   // Ben quits
    keys.typeLine("");  // the final standings
    keys.typeLine("");  // the story of the game
    runGame(game);

    EXPECT_EQ(log.events,
              (std::vector<std::string>{"players 2", "turn 1", "named 1 ANN", "turn 0", "turn 2",
                                        "named 2 BEN", "turn 0", "turn 1", "turn 0", "turn 2", "turn 0"}));
    EXPECT_EQ(log.keysOf[1], "ANN\rCAPTAIN\r" + extended(scan::kF10));
    EXPECT_EQ(log.keysOf[2], "BEN\rMAJOR\r" + extended(scan::kAltQ));
    EXPECT_EQ(log.keysOf[0], "\rN\r2\r50\r0\rY\r\r\r");
}

TEST(SeatTurns, ALoadedGameTellsItsPlayersAndResumesAtHisTurn) {
    char dir[] = "/tmp/nebula-seat-turns-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    GameState saved{};
    testing::makeSimpleGalaxy(saved, 3);
    saved.year = 2300;
    saved.finalYear = 2350;
    saved.currentPlayer = 2;
    ASSERT_EQ(SaveSlot(dir, "T").write(encodeSavedGame(saved)), FileProblem::none);

    HeadlessDevice keys;
    TurnLog log(keys);
    Console con(log);
    GameRandom random(5);
    testing::TestSaves saves;
    saves.useFolder(dir);
    Game game(con, random, saves);
    for (const char* line : {"", "Y", "T"}) keys.typeLine(line);
    keys.pressAltQ();
    keys.typeLine("");
    keys.typeLine("");
    runGame(game);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(log.events,
              (std::vector<std::string>{"players 3", "named 1 ALICE", "named 2 BOB", "named 3 CAROL",
                                        "turn 2", "turn 0", "turn 3", "turn 0"}));
    EXPECT_EQ(log.keysOf[2], extended(scan::kAltQ));
    EXPECT_EQ(log.keysOf[0], "\rY\rT\r\r\r");
}

}  // namespace
}  // namespace nebula
