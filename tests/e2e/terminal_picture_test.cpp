// What a player sees on each kind of terminal: hidden rows that stay
// hidden, every glyph as itself or its stand-in, a screen that comes back
// after Ctrl-Z and fg, a stop and a continue, or Ctrl-L, and a cursor that
// shows only where a line is being typed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "core/drawing.h"
#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

constexpr const char* kF3 = "\x1bOR";
constexpr const char* kTitleRow = "NEBULA DOMINATION";

// From the title to the first player's command menu: two players.
void playToFirstMenu(PtyGame& game) {
    ASSERT_TRUE(game.waitForText(kTitleRow, 20000)) << game.screenText();
    game.send("\r");
    ASSERT_TRUE(game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) << game.screenText();
    game.send("N\r2\rALICE\rCAPTAIN\rBOB\rADMIRAL\r");
    ASSERT_TRUE(game.waitForText("HOW MANY YEARS? (50-500): ", 15000)) << game.screenText();
    game.send("50\r0\r");
    ASSERT_TRUE(game.waitForText("KEEP? (Y/N): ", 20000)) << game.screenText();
    game.send("Y\r");
    ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 20000)) << game.screenText();
}

struct Kind {
    const char* term;
    const char* lang;
    bool toTheMenu;  // on to the standings panel as well
};

std::string kindName(const Kind& k) { return std::string("TERM=") + k.term + " LANG=" + k.lang; }

const Kind kKinds[] = {{"xterm-256color", "C.UTF-8", true},
                       {"vt100", "C", true},
                       {"xterm", "C", false},
                       {"linux", "C.UTF-8", false},
                       {"linux", "C", false},
                       {"vt100", "C.UTF-8", false},
                       {"screen", "C", false},
                       {"tmux-256color", "C", false}};

// How a glyph of the title planet may show: itself, a stand-in from the
// terminal's line-drawing set as the emulator draws it, a reverse blank
// (the block), or the ASCII stand-in.
bool showsAs(std::uint8_t cp437, const ScreenCell& cell) {
    static const std::map<std::uint8_t, std::set<std::string>> kFallbacks = {
        {219, {"█", "#"}},
        {178, {"▓", "▒", "#"}},
        {177, {"▒", ":"}},
    };
    std::string itself;
    appendUtf8(itself, cp437ToUnicode(cp437));
    if (cell.ch == itself) return true;
    if (cp437 == 219 && cell.ch == " " && cell.reverse) return true;
    auto it = kFallbacks.find(cp437);
    return it != kFallbacks.end() && it->second.count(cell.ch) > 0;
}

// The title planet and the title block on every kind of terminal: each
// cell as itself or its stand-in, never a stray character; outside UTF-8
// no byte the locale cannot show. Then the standings panel: the rows of
// the other player's planets are drawn black on black, so nothing of them
// reaches the terminal, with or without colours.
TEST(TerminalScreen, GlyphsShowAndHiddenRowsStayHiddenOnEveryKindOfTerminal) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kindName(kind));
        PtyOptions options;
        options.term = kind.term;
        options.lang = kind.lang;
        // Eight speed: what is checked stands still at the prompts.
        LoggedGame game({"--mute", "--seed", "3", "--speed", "8"}, options);
        ASSERT_TRUE(game.waitForText(kTitleRow, 20000)) << game.screenText();
        for (int r = 0; r < static_cast<int>(planetPicture.size()); ++r) {
            std::string bytes = utf8ToCp437(planetPicture[static_cast<std::size_t>(r)]);
            for (int c = 0; c < static_cast<int>(bytes.size()); ++c) {
                auto ch = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(c)]);
                if (ch == ' ') continue;
                ScreenCell cell = game.cell(c + 1, 16 + r);
                ASSERT_TRUE(showsAs(ch, cell)) << "(" << c + 1 << ", " << 16 + r << ") code " << int(ch)
                                               << " shows '" << cell.ch << "'\n"
                                               << game.screenText();
            }
        }
        std::string rule = game.textAt(28, 11, 4);
        EXPECT_TRUE(rule == "──══" || rule == "────") << rule;
        if (std::string(kind.lang) == "C") {
            for (unsigned char c : game.output()) ASSERT_LT(c, 0x80) << "a byte the C locale cannot show";
        }

        if (!kind.toTheMenu) continue;
        game.send("\r");
        ASSERT_TRUE(game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) << game.screenText();
        game.send("N\r2\rALICE\rCAPTAIN\rBOB\rADMIRAL\r");
        ASSERT_TRUE(game.waitForText("HOW MANY YEARS? (50-500): ", 15000)) << game.screenText();
        game.send("50\r0\r");
        ASSERT_TRUE(game.waitForText("KEEP? (Y/N): ", 20000)) << game.screenText();
        game.send("Y\r");
        ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 20000)) << game.screenText();
        // Planet 1 is ALICE's; planets 2 to 26 stand in hidden rows.
        EXPECT_EQ(game.textAt(2, 4, 1), "A") << game.screenText();
        for (int i = 2; i <= 26; ++i) {
            int column = i <= 13 ? 1 : 21;
            int row = i <= 13 ? i + 3 : i - 10;
            EXPECT_EQ(game.textAt(column, row, 17), std::string(17, ' '))
                << "planet " << i << "'s row is on the terminal\n"
                << game.screenText();
        }
    }
}

std::vector<std::string> screenRows(const PtyGame& game) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r) rows.push_back(game.rowText(r));
    return rows;
}

// The first row where two screens differ, for the failure message.
std::string firstDifference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    for (std::size_t r = 0; r < want.size(); ++r)
        if (want[r] != got[r])
            return "row " + std::to_string(r + 1) + ":\n want " + want[r] + "\n got  " + got[r];
    return "";
}

// Ctrl-Z and fg, a stop and a continue from outside (the shell cleared the
// screen meanwhile), and Ctrl-L at a key read and at a line read: each
// brings the whole screen back, and Ctrl-L never reaches the game.
TEST(TerminalScreen, SuspendContinueAndCtrlLRepaintTheWholeScreen) {
    LoggedGame game({"--mute", "--seed", "5", "--speed", "8"});  // the menu, at any pace
    playToFirstMenu(game);
    if (HasFatalFailure()) return;
    game.settle(300);
    const std::vector<std::string> menu = screenRows(game);
    ASSERT_EQ(game.cell(39, 5).ch, "│");

    auto comesBack = [&](const std::vector<std::string>& want) {
        return game.waitFor([&] { return screenRows(game) == want; }, 5000);
    };

    // Ctrl-Z: the terminal is given back (the full-screen mode ends), then
    // taken again at fg. The game runs in a process group of its own here,
    // which the kernel does not stop for Ctrl-Z: it comes back at once.
    std::size_t before = game.output().size();
    game.signal(SIGTSTP);
    ASSERT_TRUE(
        game.waitFor([&] { return game.output().find("\x1b[?1049l", before) != std::string::npos; }, 5000))
        << "the terminal was not given back";
    game.signal(SIGCONT);
    EXPECT_TRUE(comesBack(menu)) << firstDifference(menu, screenRows(game));

    // A stop the game cannot see coming, and a shell that clears the screen.
    game.signal(SIGSTOP);
    game.settle(200);
    game.scribble("\x1b[H\x1b[2J$ ");
    game.signal(SIGCONT);
    EXPECT_TRUE(comesBack(menu)) << firstDifference(menu, screenRows(game));

    // Ctrl-L at the menu: the screen comes back, and the menu still waits
    // for its key.
    game.scribble("\x1b[H\x1b[2Jgarbage");
    game.send("\x0c");
    EXPECT_TRUE(comesBack(menu)) << firstDifference(menu, screenRows(game));

    // Ctrl-L in the middle of a typed line: the line goes on as typed.
    game.send(kF3);
    ASSERT_TRUE(game.waitForText("FROM PLANET: ", 5000)) << game.screenText();
    game.settle(200);
    const std::vector<std::string> prompt = screenRows(game);
    game.scribble("\x1b[H\x1b[2J");
    game.send("\x0c");
    EXPECT_TRUE(comesBack(prompt)) << firstDifference(prompt, screenRows(game));
    game.send("A\r");
    ASSERT_TRUE(game.waitForText("TO PLANET  : ", 5000)) << game.screenText();
    game.send("A\r");
    EXPECT_TRUE(game.waitForText("PRESS ENTER", 5000)) << "Ctrl-L reached the typed line\n"
                                                       << game.screenText();
}

// The cursor shows only while a line is read, where the typed character
// will go: never during the title's animation, never at the command menu,
// at each prompt of the distance finder, and not during the animation that
// follows an answer.
TEST(TerminalScreen, CursorShowsOnlyWhileALineIsRead) {
    LoggedGame game({"--mute", "--seed", "5"});
    bool shownInAnimation = false;
    game.onOutput = [&](std::string_view) {
        if (!game.screenHas(kTitleRow)) shownInAnimation = shownInAnimation || game.cursorVisible();
    };
    ASSERT_TRUE(game.waitForText(kTitleRow, 20000)) << game.screenText();
    EXPECT_FALSE(shownInAnimation) << "the cursor showed while the title was drawn";
    game.onOutput = nullptr;
    // After its chime the title waits for Enter: a line read.
    game.settle(1200);
    EXPECT_TRUE(game.cursorVisible());
    game.send("\r");
    ASSERT_TRUE(game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) << game.screenText();
    EXPECT_TRUE(game.cursorVisible());
    EXPECT_EQ(game.cursorRow(), 3);
    EXPECT_EQ(game.cursorColumn(), 25);
    game.send("N\r2\rALICE\rCAPTAIN\rBOB\rADMIRAL\r");
    ASSERT_TRUE(game.waitForText("HOW MANY YEARS? (50-500): ", 15000)) << game.screenText();
    game.send("50\r0\r");
    ASSERT_TRUE(game.waitForText("KEEP? (Y/N): ", 20000)) << game.screenText();
    game.send("Y");
    ASSERT_TRUE(game.waitForText("KEEP? (Y/N): Y", 5000)) << game.screenText();
    EXPECT_TRUE(game.cursorVisible());
    // From the answer to the menu, through the year's opening animation.
    game.send("\r");
    bool shownBeforeMenu = false;
    game.onOutput = [&](std::string_view) {
        if (!game.menuShown()) shownBeforeMenu = shownBeforeMenu || game.cursorVisible();
    };
    ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 20000)) << game.screenText();
    game.onOutput = nullptr;
    game.settle(300);
    EXPECT_FALSE(shownBeforeMenu) << "the cursor showed during the turn's opening";
    EXPECT_FALSE(game.cursorVisible()) << "the cursor shows at the command menu";
    game.send(kF3);
    ASSERT_TRUE(game.waitForText("FROM PLANET: ", 5000)) << game.screenText();
    game.settle(200);
    EXPECT_TRUE(game.cursorVisible());
    EXPECT_EQ(game.cell(game.cursorColumn() - 13, game.cursorRow()).ch, "F") << "not after the prompt";
    game.send("A");
    game.settle(200);
    EXPECT_TRUE(game.cursorVisible()) << "the cursor went while typing";
    game.send("\r");
    ASSERT_TRUE(game.waitForText("TO PLANET  : ", 5000)) << game.screenText();
    game.settle(200);
    EXPECT_TRUE(game.cursorVisible());
}

}  // namespace
}  // namespace nebula::e2e

namespace nebula::e2e {
namespace {

int audioThreadsOf(pid_t pid) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name.rfind("SDLAudio", 0) == 0;
    }
    return n;
}

// Muted, the game never opens the audio device: the whole title runs
// without an audio thread. With sound, the first tone opens it.
TEST(TerminalScreen, TheAudioDeviceOpensOnlyForAnAudibleTone) {
    {
        LoggedGame game({"--mute"});
        ASSERT_TRUE(game.waitForText(kTitleRow, 20000)) << game.screenText();
        EXPECT_EQ(audioThreadsOf(game.pid()), 0);
    }
    LoggedGame game;
    ASSERT_TRUE(game.waitForText(kTitleRow, 20000)) << game.screenText();
    EXPECT_EQ(audioThreadsOf(game.pid()), 1);
}

}  // namespace
}  // namespace nebula::e2e
