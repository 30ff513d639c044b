// Whole games on the headless console: the order of the years and turns,
// saving in a turn, quitting, and resuming a saved game.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/main_loop.h"
#include "game/save_dialogs.h"
#include "savegame/save_store.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using testing::fKey;
using testing::lineKeys;

// The console, the scripted player and the year hook tied into one playable game. The constructor
// stores callbacks that capture this, so the object must stay where it was built. t is declared
// ahead of player because player is built from t's console and state.
struct FlowGame {
    explicit FlowGame(std::uint64_t seed, std::filesystem::path folder) : t(seed), player(t.con, t.s()) {
        t.saves.useFolder(std::move(folder));
        // The check runs at each key read because later screens overwrite the standings: by the
        // time runGame returns, the story of the game is on row 1. The last argument of text() is
        // the length, and the heading is exactly 20 characters.
        t.con.keySource = [this] {
            if (t.con.text(40, 1, 20) == "THE BATTLE IS OVER!!") sawFinalStandings = true;
            return player.next();
        };
        t.game.afterYear = [this](const Game&) { ++updates; };
    }
    testing::SeededGame t;
    testing::ScreenPlayer player;
    int updates = 0;
    bool sawFinalStandings = false;
};

class GameFlow : public ::testing::Test {
protected:
    // The process id and the test name keep tests that run at the same time out of each other's
    // saves. The folder is only cleared here, not created.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("nebula-flow-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

// Both the start year and the final year are played. The year runs from finalYear - 50 to
// finalYear and stops at finalYear + 1, which makes 51 updates.
TEST_F(GameFlow, AGameOfNYearsPlaysNPlusOneYearsOfTurns) {
    FlowGame f(3, folder);
    testing::typeNewGame(f.t.con, 2, 50);
    EXPECT_EQ(runGame(f.t.game), GameEnd::endTest);
    const GameState& s = f.t.s();
    int start = s.finalYear - 50;
    // Unless a side took every planet, all 51 years were played.
    if (s.year == s.finalYear + 1) {
        EXPECT_EQ(f.updates, 51);
        EXPECT_EQ(s.yearsElapsed, 51);
    }
    // Without turns the loop below would check nothing and still pass.
    ASSERT_FALSE(f.player.turns().empty());
    // Player 1 then player 2 in every year, from the start year on.
    for (std::size_t i = 0; i < f.player.turns().size(); ++i) {
        // Two turns make a year: turn 0 is player 1 in the start year, turn 1 is player 2, and
        // turn 2 is player 1 again with 2 / 2 = 1 year added.
        auto [year, player] = f.player.turns()[i];
        EXPECT_EQ(year, start + static_cast<int>(i / 2)) << i;
        EXPECT_EQ(player, 1 + static_cast<int>(i % 2)) << i;
    }
    EXPECT_TRUE(f.sawFinalStandings);
    // The story of the game comes last.
    EXPECT_EQ(f.t.con.text(2, 1, 29), "──══THE STORY OF THE GAME══──");
}

// Menus are counted from 0 over the whole game, so menu 0 is player 1's and menu 1 is player 2's.
// The quit falls in the middle of a year, before player 3's menu and before the hook that counts
// updates.
TEST_F(GameFlow, AltQEndsAtOnceWithoutTheYearsUpdate) {
    FlowGame f(4, folder);
    testing::typeNewGame(f.t.con, 3, 100);
    f.player.atMenu(0, {fKey(10)});
    f.player.atMenu(1, {{scan::kAltQ, true}});
    EXPECT_EQ(runGame(f.t.game), GameEnd::quit);
    const GameState& s = f.t.s();
    EXPECT_EQ(f.updates, 0);
    EXPECT_EQ(s.yearsElapsed, 0);
    EXPECT_EQ(s.year, s.finalYear - 100);
    // Player 3 still had his map but no menu.
    ASSERT_EQ(f.player.turns().size(), 2u);
    EXPECT_EQ(f.player.turns()[1].second, 2);
}

// All the keys are queued for one menu. Were the second Alt-S acted on, the line after it would be
// taken as a name and TWO.ZR1 would appear; the closing Alt-Q ends the game in the same turn.
TEST_F(GameFlow, AltSSavesThenTheMenuComesBackAndAnAltSThereIsNotActedOn) {
    FlowGame f(5, folder);
    testing::typeNewGame(f.t.con, 1, 50);
    std::vector<KeyPress> keys = {{scan::kAltS, true}};
    for (KeyPress k : lineKeys("ONE")) keys.push_back(k);
    keys.push_back({scan::kAltS, true});
    for (KeyPress k : lineKeys("TWO")) keys.push_back(k);
    keys.push_back({scan::kAltQ, true});
    f.player.atMenu(0, keys);
    runGame(f.t.game);
    EXPECT_TRUE(std::filesystem::exists(folder / "ONE.ZR1"));
    EXPECT_FALSE(std::filesystem::exists(folder / "TWO.ZR1"));
}

TEST_F(GameFlow, ALoadedGameResumesWithThePlayerWhoSaved) {
    std::int16_t savedYear = 0;
    {
        // The block ends the first game before the second one opens the same folder, so the saved
        // files are all that passes between them.
        FlowGame f(6, folder);
        testing::typeNewGame(f.t.con, 3, 50);
        std::vector<KeyPress> save = {{scan::kAltS, true}};
        for (KeyPress k : lineKeys("MIDGAME")) save.push_back(k);
        save.push_back({scan::kAltQ, true});
        f.player.atMenu(4, save);  // player 2 of the second year
        runGame(f.t.game);
        savedYear = f.t.s().year;
        ASSERT_TRUE(std::filesystem::exists(folder / "MIDGAME.ZR4"));
    }
    FlowGame f(7, folder);
    f.t.con.typeLine("");
    f.t.con.typeLine("Y");
    f.t.con.typeLine("MIDGAME");
    // The new player counts its menus from 0 again. Play resumes at player 2, so menus 0 to 3
    // belong to players 2, 3, 1 and 2, and Alt-Q comes at the fourth. One year ends on the way,
    // between menus 1 and 2.
    f.player.atMenu(3, {{scan::kAltQ, true}});
    runGame(f.t.game);
    const auto& turns = f.player.turns();
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0], (std::pair<int, int>{savedYear, 2}));
    EXPECT_EQ(turns[1], (std::pair<int, int>{savedYear, 3}));
    EXPECT_EQ(turns[2], (std::pair<int, int>{savedYear + 1, 1}));
    EXPECT_EQ(f.updates, 1);
}

// What the game asks of its saved games, in order.
class SaveCalls : public SaveStore {
public:
    // Answering false sends the game back to the load question after each name, so read is not
    // reached.
    bool exists(std::string_view name) override {
        calls.push_back("exists " + std::string(name));
        return false;
    }
    ReadSaveFiles read(std::string_view name) override {
        calls.push_back("read " + std::string(name));
        return {FileProblem::missing, {}};
    }
    FileProblem write(std::string_view name, const SaveFileBytes&) override {
        calls.push_back("write " + std::string(name));
        return FileProblem::failed;
    }
    void recover() override { calls.push_back("recover"); }
    std::vector<std::string> calls;
};

// Two names are tried so that a recover tied to each lookup, rather than to the start of the game,
// would show up as a second entry in the list.
TEST(GameStart, PutsStoppedSavesBackOnceBeforeTheFirstLook) {
    HeadlessConsole con;
    GameRandom rng(1);
    SaveCalls saves;
    Game game(con, rng, saves);
    con.typeLine("");
    for (const char* name : {"ONE", "TWO"}) {
        con.typeLine("Y");
        con.typeLine(name);
    }
    // The keys end at the third question.
    EXPECT_THROW(runGame(game), InputClosed);
    EXPECT_EQ(saves.calls, (std::vector<std::string>{"recover", "exists ONE", "exists TWO"}));
}

// Turns must not depend on the count of human planets. That count is still 0 when the first turn
// after loading begins, and 2 once the year is updated, yet all three players get a turn in both
// years.
TEST_F(GameFlow, AHumanWithoutPlanetsStillHasHisTurns) {
    {
        testing::SeededGame t(1);
        t.saves.useFolder(folder);
        testing::makeSimpleGalaxy(t.s(), 3);
        t.s().planet(2).owner = kComputer;  // player 2 has lost his home
        t.con.typeLine("BARE");
        saveGame(t.game);
        ASSERT_TRUE(std::filesystem::exists(folder / "BARE.ZR4"));
    }
    FlowGame f(8, folder);
    f.t.con.typeLine("");
    f.t.con.typeLine("Y");
    f.t.con.typeLine("BARE");
    std::optional<int> humanPlanetsAtFirstRead;
    // This takes the place of the key source set by FlowGame, and the hook below replaces its year
    // counter, so sawFinalStandings and updates stay at their first values in this test.
    f.t.con.keySource = [&] {
        if (!humanPlanetsAtFirstRead) humanPlanetsAtFirstRead = f.t.s().humanPlanets;
        return f.player.next();
    };
    std::vector<int> humanPlanetsAfterUpdate;
    f.t.game.afterYear = [&](const Game& g) { humanPlanetsAfterUpdate.push_back(g.state.humanPlanets); };
    // With three players, menu 5 is player 3 in the second year: 5 / 3 = 1 year on, and 5 % 3 = 2
    // players after the first.
    f.player.atMenu(5, {{scan::kAltQ, true}});
    runGame(f.t.game);
    const std::vector<std::pair<int, int>> expected = {{2300, 1}, {2300, 2}, {2300, 3},
                                                       {2301, 1}, {2301, 2}, {2301, 3}};
    EXPECT_EQ(f.player.turns(), expected);
    EXPECT_EQ(humanPlanetsAtFirstRead, 0);
    EXPECT_EQ(humanPlanetsAfterUpdate, std::vector<int>{2});
}

}  // namespace
}  // namespace nebula

namespace nebula {
namespace {

// What --seed gives: the same seed and the same keys play the same game,
// although the game reseeds from the clock along the way.
TEST_F(GameFlow, TheSameSeedAndKeysPlayTheSameGame) {
    // Plays one whole game and flattens its end into a list of numbers, six for each planet and
    // then the year, so two games can be compared with a single check.
    auto play = [&](std::uint64_t seed) {
        FlowGame f(seed, folder);
        testing::typeNewGame(f.t.con, 2, 50);
        std::vector<KeyPress> send = {fKey(1)};
        for (const char* line : {"A", "C", "30"})
            for (KeyPress k : lineKeys(line)) send.push_back(k);
        send.push_back(fKey(10));
        // With two players the even menus are player 1's, so he gives the same order in each of
        // the first 20 years.
        for (int menu = 0; menu < 40; menu += 2) f.player.atMenu(menu, send);
        runGame(f.t.game);
        std::vector<int> outcome;
        for (int i = 1; i <= kPlanetCount; ++i) {
            const Planet& p = f.t.s().planet(i);
            outcome.insert(outcome.end(), {p.owner, p.ships, p.column, p.row, p.production, p.fleetCount});
        }
        outcome.push_back(f.t.s().year);
        return outcome;
    };
    EXPECT_EQ(play(21), play(21));
    // A different seed must change the result, or the check above would also pass for a game that
    // ignored its seed.
    EXPECT_NE(play(21), play(22));
}

}  // namespace
}  // namespace nebula
