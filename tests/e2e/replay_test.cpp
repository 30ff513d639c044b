// A game played in a terminal and recorded, then replayed: in the terminal
// it ends on the same screen (its last row the replay's), a check of it
// passes, and a replay from the start of its second year shows nothing
// before.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

#define WAIT_TEXT(game, text, ms) ASSERT_TRUE((game).waitForText(text, ms)) << (game).screenText()

TEST(RecordedGame, PlayedInATerminalReplaysToTheSameScreenAndPassesACheck) {
    char dir[] = "/tmp/nebula-e2e-replay-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string recording = std::string(dir) + "/game.rec";
    std::string lastScreen;
    {
        // At four times the speed; the recording keeps the game's own times.
        LoggedGame live({"--mute", "--speed", "4", "--record", recording});
        WAIT_TEXT(live, "NEBULA DOMINATION", 20000);
        live.send("\r");
        WAIT_TEXT(live, "LOAD SAVED GAME? (Y/N): ", 5000);
        live.send("N\r");
        WAIT_TEXT(live, "NUMBER OF HUMAN PLAYERS: ", 5000);
        live.send("1\rALICE\rCAPTAIN\r");
        WAIT_TEXT(live, "HOW MANY YEARS? (50-500): ", 10000);
        live.send("50\r");
        WAIT_TEXT(live, "LOWEST TOTAL PRODUCTION (<=150): ", 3000);
        live.send("0\r");
        WAIT_TEXT(live, "KEEP? (Y/N): ", 20000);
        live.send("Y\r");
        ASSERT_TRUE(live.waitFor([&] { return live.menuShown(); }, 20000)) << live.screenText();
        live.send("\x1bOP");  // F1: ten ships from A to B
        WAIT_TEXT(live, "SEND FROM PLANET: ", 5000);
        live.send("A\r");
        WAIT_TEXT(live, "SEND TO PLANET  : ", 5000);
        live.send("B\r");
        WAIT_TEXT(live, "SHIPS (ENTER=ABORT) : ", 5000);
        live.send("10\r");
        ASSERT_TRUE(
            live.waitFor([&] { return live.menuShown() && !live.screenHas("SHIPS (ENTER=ABORT)"); }, 10000));
        live.send("\x1b[21~");  // F10
        ASSERT_TRUE(live.waitFor([&] { return !live.menuShown(); }, 10000));
        for (int i = 0; i < 50 && !live.menuShown(); ++i) {
            live.waitFor([&] { return live.menuShown() || live.screenHas("PRESS ENTER"); }, 30000);
            if (!live.menuShown()) {
                live.send("\r");
                live.waitFor([&] { return !live.screenHas("PRESS ENTER") || live.menuShown(); }, 5000);
            }
        }
        ASSERT_TRUE(live.menuShown()) << live.screenText();
        live.send("\xc3\xb1");  // Alt-Q
        WAIT_TEXT(live, "THE BATTLE IS OVER!!", 10000);
        live.send("\r");
        WAIT_TEXT(live, "THE STORY OF THE GAME", 10000);
        lastScreen = live.screenText();
        live.settle(2000);  // the last screen stays a while in the replay too
        live.send("\r");
        EXPECT_EQ(live.waitExit(), 0);
    }

    testing::CommandRun check =
        testing::runCommand("'" + gameBinary() + "' --replay '" + recording + "' --check 2>&1");
    EXPECT_EQ(check.status, 0) << "the check of the recording failed" << check;

    LoggedGame replay({"--replay", recording, "--speed", "8"});
    // Space holds the replay (in the title's star field), and lets it go on.
    ASSERT_TRUE(replay.waitFor([&] { return replay.screenHas("∙") || replay.screenHas("·"); }, 20000));
    replay.send(" ");
    ASSERT_TRUE(replay.waitFor([&] { return replay.textAt(1, 25, 13) == "REPLAY PAUSED"; }, 5000))
        << replay.screenText();
    std::string held = replay.screenText();
    replay.settle(500);
    EXPECT_EQ(replay.screenText(), held) << "the replay went on while paused";
    replay.send(" ");
    // The same screen, but for the last row: the replay's own. At this speed
    // it stays only a moment, so each screen is compared as it comes.
    auto allButLastRow = [](const std::string& screen) {
        return screen.substr(0, screen.rfind('\n', screen.size() - 2));
    };
    std::string shown;
    std::string status;
    replay.waitFor(
        [&] {
            shown = replay.screenText();
            status = replay.textAt(1, 25, 7);
            return allButLastRow(shown) == allButLastRow(lastScreen) && status == "REPLAY ";
        },
        60000, false);
    EXPECT_EQ(allButLastRow(shown), allButLastRow(lastScreen));
    EXPECT_EQ(status, "REPLAY ") << shown;
    EXPECT_EQ(replay.waitExit(), 0);

    // From the start of the second year: the title and the first year are
    // never shown.
    std::ifstream in(recording);
    std::string line;
    int firstYear = 0;
    while (firstYear == 0 && std::getline(in, line)) {
        if (line.find(" year ") != std::string::npos)
            firstYear = std::stoi(line.substr(line.find(" year ") + 6));
    }
    ASSERT_NE(firstYear, 0);
    LoggedGame second({"--replay", recording, "--year", std::to_string(firstYear + 1)});
    bool titleShown = false;
    second.onOutput = [&](std::string_view) {
        titleShown = titleShown || second.screenHas("NEBULA DOMINATION");
    };
    ASSERT_TRUE(second.waitFor([&] { return second.menuShown(); }, 20000, false)) << second.screenText();
    EXPECT_FALSE(titleShown);
    EXPECT_EQ(second.textAt(1, 25, 11), "REPLAY " + std::to_string(firstYear + 1)) << second.screenText();
    second.send("q");
    EXPECT_EQ(second.waitExit(), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nebula::e2e
