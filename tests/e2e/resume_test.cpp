// The game's binary in a terminal taking up its recorded games: a game quit
// with Alt-Q comes back at its command menu, a killed one at its last key,
// each time in the same file of the library, and --games tells how each
// stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

#define WAIT_TEXT(game, text, ms) ASSERT_TRUE((game).waitForText(text, ms)) << (game).screenText()

// What `nebula --games` prints for the games kept under `home` (its
// stderr as well, apart, for a failure's message).
struct GamesList {
    testing::CommandRun run;
    std::string said;
    std::size_t find(std::string_view text) const { return run.output.find(text); }
};

std::ostream& operator<<(std::ostream& out, const GamesList& list) {
    return out << list.run << "\nstderr:\n" << list.said;
}

GamesList gamesList(const std::string& home) {
    const std::string err = home + "/games-stderr";
    GamesList list{testing::runCommand("XDG_STATE_HOME='" + home + "/state' '" + gameBinary() +
                                       "' --games 2>'" + err + "'"),
                   {}};
    std::ifstream in(err, std::ios::binary);
    list.said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return list;
}

std::size_t filesIn(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(ResumedGame, QuitAtTheMenuOrKilledItComesBackWhereItStopped) {
    char dir[] = "/tmp/nebula-e2e-resume-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home = dir;
    PtyOptions options;
    options.dataHome = home;
    {
        LoggedGame live({"--mute", "--speed", "0"}, options);
        WAIT_TEXT(live, "NEBULA DOMINATION", 20000);
        live.send("\r");
        WAIT_TEXT(live, "LOAD SAVED GAME? (Y/N): ", 5000);
        live.send("N\r");
        WAIT_TEXT(live, "NUMBER OF HUMAN PLAYERS: ", 5000);
        live.send("2\rALICE\rCAPTAIN\rBOB\rADMIRAL\r");
        WAIT_TEXT(live, "HOW MANY YEARS? (50-500): ", 10000);
        live.send("50\r0\r");
        WAIT_TEXT(live, "KEEP? (Y/N): ", 20000);
        live.send("Y\r");
        ASSERT_TRUE(live.waitFor([&] { return live.menuShown() && live.screenHas("CAPTAIN ALICE:"); }, 20000))
            << live.screenText();
        live.send("\x1b[21~");  // F10: Bob's turn
        ASSERT_TRUE(live.waitFor([&] { return live.menuShown() && live.screenHas("ADMIRAL BOB:"); }, 20000))
            << live.screenText();
        live.send("\xc3\xb1");  // Alt-Q
        WAIT_TEXT(live, "THE BATTLE IS OVER!!", 10000);
        live.send("\r");
        WAIT_TEXT(live, "THE STORY OF THE GAME", 5000);
        live.send("\r");
        EXPECT_EQ(live.waitExit(), 0);
    }
    GamesList list = gamesList(home);
    EXPECT_NE(list.find("quit"), std::string::npos) << list;
    EXPECT_NE(list.find("ALICE, BOB"), std::string::npos) << list;

    {
        // Back at Bob's menu, where he quit; the row under it says so.
        LoggedGame resumed({"--mute", "--speed", "0", "--resume"}, options);
        ASSERT_TRUE(
            resumed.waitFor([&] { return resumed.menuShown() && resumed.screenHas("ADMIRAL BOB:"); }, 20000))
            << resumed.screenText();
        EXPECT_TRUE(resumed.screenHas("RESUMED WHERE IT STOPPED")) << resumed.screenText();
        EXPECT_FALSE(resumed.screenHas("THE BATTLE IS OVER")) << resumed.screenText();
        resumed.send("\x1b[21~");  // F10: the year's end, then Alice's turn
        for (int i = 0; i < 30 && !(resumed.menuShown() && resumed.screenHas("CAPTAIN ALICE:")); ++i) {
            resumed.waitFor([&] { return resumed.menuShown() || resumed.screenHas("PRESS ENTER"); }, 20000);
            if (!resumed.menuShown()) resumed.send("\r");
        }
        ASSERT_TRUE(resumed.menuShown() && resumed.screenHas("CAPTAIN ALICE:")) << resumed.screenText();
        // Being played: not another game to take up.
        GamesList playing = gamesList(home);
        EXPECT_NE(playing.find("playing"), std::string::npos) << playing;
        resumed.signal(SIGKILL);
        resumed.waitExit();
    }
    list = gamesList(home);
    EXPECT_NE(list.find("cut off"), std::string::npos) << list;
    EXPECT_NE(list.find("1 year ("), std::string::npos) << list;

    {
        // Killed at Alice's menu: back there.
        LoggedGame again({"--mute", "--speed", "0", "--resume"}, options);
        ASSERT_TRUE(
            again.waitFor([&] { return again.menuShown() && again.screenHas("CAPTAIN ALICE:"); }, 20000))
            << again.screenText();
        again.send("\xc3\xb1");
        WAIT_TEXT(again, "THE BATTLE IS OVER!!", 10000);
        again.send("\r");
        WAIT_TEXT(again, "THE STORY OF THE GAME", 5000);
        again.send("\r");
        EXPECT_EQ(again.waitExit(), 0);
    }
    EXPECT_EQ(filesIn(home + "/state/nebula-domination/games"), 1u) << "the game went into another file";
    testing::CommandRun check = testing::runCommand("'" + gameBinary() + "' --replay '" + home +
                                                    "/state/nebula-domination/last-game' --check 2>&1");
    EXPECT_EQ(check.status, 0) << "the resumed game's recording does not replay" << check;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nebula::e2e
