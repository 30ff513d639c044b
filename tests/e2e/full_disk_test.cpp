// Saved games and recordings in trouble, as a player at a terminal sees
// them: under a file-size limit (ulimit -f) a save and the recording say the
// disk is full and the game plays on; a name that a stray hidden file keeps
// from loading is named once the game is over; and the terminal is left as
// the game found it.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

namespace fs = std::filesystem;

#define WAIT_TEXT(game, text, ms) ASSERT_TRUE((game).waitForText(text, ms)) << (game).screenText()

// Waits for a text that shows only for a moment.
#define WAIT_FLASH(game, text, ms) \
    ASSERT_TRUE((game).waitFor([&] { return (game).screenHas(text); }, ms, false)) << (game).screenText()

std::string freshTerminalModes() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
    std::string modes = terminalModesOf(master);
    close(slave);
    close(master);
    return modes;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(SavesInTrouble, FullDiskAndABlockedNameAreToldAndTheTerminalIsGivenBack) {
    char dir[] = "/tmp/nebula-e2e-full-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const fs::path saves = fs::path(dir) / "nebula-domination";
    fs::create_directories(saves);
    // OLD is there, but a journal no save of ours wrote stands beside it.
    std::ofstream(saves / "OLD.ZR1").close();
    fs::create_symlink(fs::path(dir) / "elsewhere", saves / ".OLD.ZRJ");
    const std::string before = freshTerminalModes();

    PtyOptions options;
    options.dataHome = dir;
    options.fileSizeLimit = 8;  // less than any file the game writes
    {
        LoggedGame game({"--mute", "--speed", "4"}, options);
        WAIT_TEXT(game, "NEBULA DOMINATION", 20000);
        game.send("\r");
        WAIT_TEXT(game, "LOAD SAVED GAME? (Y/N): ", 5000);
        game.send("Y\r");
        WAIT_TEXT(game, "NAME (NO EXTENSION): ", 5000);
        game.send("OLD\r");
        WAIT_FLASH(game, "CANNOT READ SAVED GAME!", 5000);
        WAIT_TEXT(game, "LOAD SAVED GAME? (Y/N): ", 5000);
        game.send("N\r");
        WAIT_TEXT(game, "NUMBER OF HUMAN PLAYERS: ", 5000);
        game.send("1\r");
        // The game has begun: its recording's first line is already too long.
        ASSERT_TRUE(game.waitFor(
            [&] {
                return game.rowText(25).starts_with(
                    "RECORDING STOPPED: THE DISK IS FULL. THE GAME PLAYS ON.");
            },
            20000, false))
            << game.screenText();
        game.send("ALICE\rCAPTAIN\r");
        WAIT_TEXT(game, "HOW MANY YEARS? (50-500): ", 10000);
        game.send("50\r");
        WAIT_TEXT(game, "LOWEST TOTAL PRODUCTION (<=150): ", 3000);
        game.send("0\r");
        WAIT_TEXT(game, "KEEP? (Y/N): ", 20000);
        game.send("Y\r");
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 20000)) << game.screenText();

        game.send("\x1bs");  // Alt-S
        WAIT_TEXT(game, "NAME (NO EXTENSION): ", 5000);
        game.send("NEW\r");
        WAIT_FLASH(game, "DISK FULL! OLD SAVE KEPT", 5000);
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 5000)) << game.screenText();
        game.send("\xc3\xb1");  // Alt-Q
        WAIT_TEXT(game, "THE BATTLE IS OVER!!", 10000);
        game.send("\r");
        WAIT_TEXT(game, "THE STORY OF THE GAME", 5000);
        game.send("\r");
        EXPECT_EQ(game.waitExit(), 0);
        game.settle(50);

        EXPECT_FALSE(game.screenHas("NEBULA")) << "the game's screen is left on the terminal";
        EXPECT_EQ(game.terminalModes(), before);
        // Said once, on the terminal given back.
        const std::string note = "nebula: the saved game OLD cannot be used while " +
                                 (saves / ".OLD.ZRJ").string() + " is a symbolic link";
        std::string shown = game.screenText();
        std::erase(shown, '\n');
        EXPECT_NE(shown.find(note), std::string::npos) << game.screenText();
        EXPECT_EQ(count(game.output(), note), 1u);
    }
    // Nothing of the failed save is left, and the journal in the way stays.
    for (const auto& entry : fs::directory_iterator(saves))
        EXPECT_FALSE(entry.path().filename().string().find("NEW") != std::string::npos) << entry.path();
    EXPECT_TRUE(fs::is_symlink(saves / ".OLD.ZRJ"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nebula::e2e
