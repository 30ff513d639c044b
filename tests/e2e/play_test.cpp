// A whole game as a player sees it on an 80 x 25 terminal: the title, the
// setup, a turn with every command, the end of a year, a save, a fresh start
// that loads it, and the quit. Every check reads text, position and colour
// from the emulated screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

constexpr const char* kF[11] = {"",         "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",  "\x1b[15~",
                                "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
constexpr const char* kAltS = "\x1bs";

#define EXPECT_TEXT(game, column, row, text) \
    EXPECT_EQ((game).textAt(column, row, text), text) << (game).screenText()

#define WAIT_TEXT(game, text, ms) ASSERT_TRUE((game).waitForText(text, ms)) << (game).screenText()

void expectColours(const PtyGame& game, int column, int row, int fg, int bg, bool blink = false) {
    ScreenCell c = game.cell(column, row);
    EXPECT_EQ(c.fg, ansiIndexOf(fg)) << "fg at " << column << "," << row << " '" << c.ch << "'";
    EXPECT_EQ(c.bg == -1 ? 0 : c.bg, ansiIndexOf(bg)) << "bg at " << column << "," << row;
    EXPECT_EQ(c.blink, blink) << "blink at " << column << "," << row;
}

// Where a planet's letter stands on the map, or {0, 0}.
std::pair<int, int> findOnMap(const PtyGame& game, char letter) {
    std::string wanted(1, letter);
    for (int r = 1; r <= 24; ++r)
        for (int c = 40; c <= 79; ++c)
            if (game.cell(c, r).ch == wanted) return {c, r};
    return {0, 0};
}

// How many rows begin with `text`.
int rowsStartingWith(const PtyGame& game, std::string_view text) {
    int n = 0;
    for (int r = 1; r <= 25; ++r) n += game.textAt(1, r, text) == text;
    return n;
}

// Presses Enter at every report of the year's update until the next turn's
// menu is up.
void playThroughYearEnd(PtyGame& game) {
    for (int i = 0; i < 200 && !game.menuShown(); ++i) {
        game.waitFor([&] { return game.menuShown() || game.screenHas("PRESS ENTER"); }, 30000);
        if (!game.menuShown()) {
            game.send("\r");
            game.waitFor([&] { return !game.screenHas("PRESS ENTER") || game.menuShown(); }, 5000);
        }
    }
}

void newGameToFirstTurn(PtyGame& game) {
    WAIT_TEXT(game, "NEBULA DOMINATION", 20000);
    // Title block, columns 28 to 52.
    EXPECT_TEXT(game, 28, 11, "──══NEBULA DOMINATION══──");
    expectColours(game, 32, 11, 15, 0);
    expectColours(game, 28, 14, 8, 0);
    EXPECT_TEXT(game, 28, 14, "═════════════════════════");
    game.send("\r");

    WAIT_TEXT(game, "LOAD SAVED GAME? (Y/N): ", 5000);
    EXPECT_TEXT(game, 1, 3, "LOAD SAVED GAME? (Y/N): ");
    expectColours(game, 1, 3, 3, 0);
    game.send("y\r");  // lower case is not an answer
    game.settle(200);
    EXPECT_FALSE(game.screenHas("NAME (NO EXTENSION)"));
    game.send("N\r");

    WAIT_TEXT(game, "NUMBER OF HUMAN PLAYERS: ", 5000);
    EXPECT_TEXT(game, 1, 1, "NEBULA DOMINATION--V4.10---");
    expectColours(game, 1, 1, 15, 1);
    EXPECT_TEXT(game, 1, 4, "NUMBER OF HUMAN PLAYERS: ");
    expectColours(game, 1, 4, 2, 0);
    game.send("5\r");
    ASSERT_TRUE(game.waitFor(
        [&] { return game.textAt(1, 5, "NUMBER OF HUMAN PLAYERS: ") == "NUMBER OF HUMAN PLAYERS: "; }, 3000))
        << game.screenText();
    game.send("2\rALICE\rCAPTAIN\rBOB\rADMIRAL\r");
    WAIT_TEXT(game, "THIS IS YOUR OPPONENT, ", 5000);
    int opponentRow = 0;
    for (int r = 1; r <= 25; ++r)
        if (game.textAt(1, r, "THIS IS YOUR OPPONENT, ") == "THIS IS YOUR OPPONENT, ") opponentRow = r;
    ASSERT_GT(opponentRow, 0);
    expectColours(game, 1, opponentRow, 6, 0);
    WAIT_TEXT(game, "HOW MANY YEARS? (50-500): ", 10000);
    game.send("49\r");
    ASSERT_TRUE(game.waitFor([&] { return rowsStartingWith(game, "HOW MANY YEARS? (50-500): ") == 2; }, 3000))
        << game.screenText();
    game.send("50\r");
    WAIT_TEXT(game, "LOWEST TOTAL PRODUCTION (<=150): ", 3000);
    game.send("0\r");

    WAIT_TEXT(game, "KEEP? (Y/N): ", 20000);
    EXPECT_TEXT(game, 1, 1, "TOTAL PRODUCTION: ");
    expectColours(game, 1, 1, 2, 0);
    EXPECT_EQ(game.cell(39, 5).ch, "│");
    expectColours(game, 39, 5, 8, 0);
    auto [ac, ar] = findOnMap(game, 'A');
    ASSERT_GT(ac, 0) << game.screenText();
    expectColours(game, ac, ar, 0, 1);  // player 1's home on a blue block
    auto [bc, br] = findOnMap(game, 'B');
    ASSERT_GT(bc, 0);
    expectColours(game, bc, br, 0, 2);  // player 2's on green
    game.send("Y\r");

    WAIT_TEXT(game, "IT IS THE YEAR ", 5000);
    EXPECT_TEXT(game, 27, 12, "IT IS THE YEAR ");
    expectColours(game, 27, 12, 10, 0);
    WAIT_TEXT(game, "MAY THE GREATER FORCE DOMINATE!", 10000);
    ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 15000)) << game.screenText();
}

std::string yearLabel(const PtyGame& game) { return game.textAt(12, 2, 15); }

TEST(PlayedGame, TitleSetupEveryCommandYearEndSaveLoadAndQuit) {
    char folder[] = "/tmp/nebula-play-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dataHome = folder;
    PtyOptions options;
    options.dataHome = dataHome;
    std::string savedYear;
    std::string savedPanel;  // the standings panel when the game was saved
    {
        // At four times the pace: this game checks what the screens show, not when.
        LoggedGame game({"--seed", "7", "--mute", "--speed", "4"}, options);
        newGameToFirstTurn(game);
        if (HasFatalFailure()) return;

        // The first turn: map, standings panel, menu.
        EXPECT_TEXT(game, 1, 1, "PLT OWNR PRD SHPS │ PLT OWNR PRD SHPS");
        expectColours(game, 1, 1, 15, 3);
        EXPECT_TEXT(game, 12, 2, "YEAR: ");
        expectColours(game, 12, 2, 0, 7);
        EXPECT_TEXT(game, 1, 4, "═A═  1   ");
        expectColours(game, 2, 4, 15, 1);
        EXPECT_TEXT(game, 1, 19, "CAPTAIN ALICE:");
        EXPECT_TEXT(game, 1, 20, "F1=ATTACK    F2=PROBE     F3=DIST");
        expectColours(game, 1, 20, 2, 0);
        EXPECT_TEXT(game, 1, 23, "F10=DONE    ALTS=SAVE    ALTQ=QUIT");
        auto [ac, ar] = findOnMap(game, 'A');
        ASSERT_GT(ac, 0);
        expectColours(game, ac, ar, 0, 1);
        std::string startYear = yearLabel(game);

        // A key that is no command changes nothing.
        game.send("x");
        game.settle(200);
        EXPECT_TRUE(game.menuShown());

        // F2, abandoned at its first prompt; the probe screen then waits for
        // one more Enter before the map comes back.
        game.send(kF[2]);
        WAIT_TEXT(game, "─══PLANETARY PROBE══─", 5000);
        expectColours(game, 10, 1, 15, 5);
        WAIT_TEXT(game, "LAUNCH FROM    :  ", 3000);
        game.send("\r");
        game.settle(300);
        EXPECT_FALSE(game.menuShown());
        game.send("\r");
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 5000));

        // F3: the distance from a planet to itself.
        game.send(kF[3]);
        WAIT_TEXT(game, "FROM PLANET: ", 5000);
        game.send("A\r");
        WAIT_TEXT(game, "TO PLANET  : ", 3000);
        game.send("A\r");
        WAIT_TEXT(game, "DISTANCE: 0 YEARS", 3000);
        EXPECT_TEXT(game, 13, 24, "─═PRESS ENTER═─");
        expectColours(game, 14, 24, 14, 0, true);  // blinking yellow
        game.send("\r");
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 5000));

        const std::pair<int, const char*> screens[] = {{4, "GALACTIC  STARSCAN"},
                                                       {5, "INVENTORY STATUS"},
                                                       {6, "COMMAND SUMMARY"},
                                                       {7, "SHIP LOGS FOR "},
                                                       {8, "PROBE HISTORY"}};
        for (const auto& screen : screens) {
            int key = screen.first;
            const char* title = screen.second;
            game.send(kF[key]);
            WAIT_TEXT(game, title, 10000);
            WAIT_TEXT(game, "═PRESS ENTER═", 10000);
            game.send("\r");
            ASSERT_TRUE(game.waitFor([&] { return game.menuShown() && !game.screenHas(title); }, 10000))
                << title << "\n"
                << game.screenText();
        }

        // F1: ten ships from A to A, in the red box.
        game.send(kF[1]);
        WAIT_TEXT(game, "SEND FROM PLANET: ", 5000);
        expectColours(game, 1, 20, 14, 4);
        game.send("A\r");
        WAIT_TEXT(game, "SEND TO PLANET  : ", 3000);
        game.send("A\r");
        WAIT_TEXT(game, "SHIPS (ENTER=ABORT) : ", 3000);
        game.send("10\r");
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 5000));
        game.send(kF[6]);
        WAIT_TEXT(game, "DEST: A  SHIPS:   10  ETA:  0", 10000);
        WAIT_TEXT(game, "═PRESS ENTER═", 5000);
        game.send("\r");
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 5000));

        // End of turn: player 2, then the end of the year.
        game.send(kF[10]);
        ASSERT_TRUE(game.waitFor([&] { return game.screenHas("ADMIRAL BOB:") && game.menuShown(); }, 10000))
            << game.screenText();
        game.send("D");  // the plain character for F10
        // The computer's screen, white on magenta, shows only while it thinks.
        ASSERT_TRUE(game.waitFor(
            [&] {
                ScreenCell c = game.cell(10, 5);
                return game.textAt(7, 5, "SHHH") == "SHHH" && c.fg == ansiIndexOf(15) &&
                       c.bg == ansiIndexOf(5);
            },
            10000, false))
            << game.screenText();
        WAIT_TEXT(game, "○", 15000);  // the year-end map
        WAIT_TEXT(game, "PRODUCTION MODIFICATIONS", 10000);
        playThroughYearEnd(game);
        ASSERT_TRUE(game.menuShown()) << game.screenText();
        EXPECT_NE(yearLabel(game), startYear) << "the year has not advanced";
        EXPECT_TEXT(game, 1, 19, "CAPTAIN ALICE:");
        savedYear = yearLabel(game);
        for (int r = 1; r <= 18; ++r) savedPanel += game.textAt(1, r, 38) + "\n";

        // Save, then quit.
        game.send(kAltS);
        WAIT_TEXT(game, "NAME (NO EXTENSION): ", 5000);
        game.send("FIRSTGAME\r");
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 5000));
        game.send(kAltQ);
        WAIT_TEXT(game, "THE BATTLE IS OVER!!", 10000);
        expectColours(game, 40, 1, 15, 0);
        expectColours(game, 1, 1, 13, 5);
        game.send("\r");
        WAIT_TEXT(game, "THE STORY OF THE GAME", 5000);
        game.send("\r");
        auto status = game.waitExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
    }

    // A fresh start loads the save and resumes with the same player and year.
    EXPECT_TRUE(std::filesystem::exists(dataHome + "/nebula-domination/FIRSTGAME.ZR2"));
    LoggedGame game({"--mute", "--speed", "4"}, options);
    WAIT_TEXT(game, "NEBULA DOMINATION", 20000);
    game.send("\r");
    WAIT_TEXT(game, "LOAD SAVED GAME? (Y/N): ", 5000);
    game.send("Y\r");
    WAIT_TEXT(game, "NAME (NO EXTENSION): ", 5000);
    game.send("NOSUCHGAME\r");
    WAIT_TEXT(game, "FILE NOT FOUND!", 5000);
    WAIT_TEXT(game, "LOAD SAVED GAME? (Y/N): ", 5000);
    game.send("Y\r");
    WAIT_TEXT(game, "NAME (NO EXTENSION): ", 5000);
    game.send("FIRSTGAME\r");
    ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 20000)) << game.screenText();
    EXPECT_TEXT(game, 1, 19, "CAPTAIN ALICE:");
    EXPECT_EQ(yearLabel(game), savedYear);
    std::string panel;
    for (int r = 1; r <= 18; ++r) panel += game.textAt(1, r, 38) + "\n";
    EXPECT_EQ(panel, savedPanel);
    game.send(kAltQ);
    WAIT_TEXT(game, "THE BATTLE IS OVER!!", 10000);
    game.send("\r");
    WAIT_TEXT(game, "THE STORY OF THE GAME", 5000);
    game.send("\r");
    auto status = game.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    std::filesystem::remove_all(dataHome);
}

}  // namespace
}  // namespace nebula::e2e
