// The real binary on a terminal: command line, colours, keys, signals and
// the terminal left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/pty_game.h"
#include "support/temp_folder.h"

namespace nebula::e2e {
namespace {

struct PlainRun {
    int status;
    std::string output;
};

// Runs the binary with no terminal (stdin from /dev/null, output captured)
// and no display, where it would open its window instead.
PlainRun runPlain(const std::string& args) {
    std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY " + gameBinary() + " " + args + " </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), pipe)) output += buf.data();
    int st = pclose(pipe);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, output};
}

TEST(CommandLine, HelpVersionAndErrors) {
    PlainRun help = runPlain("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--seed"), std::string::npos);
    for (const char* key : {"F1 ", "F5 ", "F9 ", "F10 ", "Alt-S", "Alt-Q", "Ctrl-L"})
        EXPECT_NE(help.output.find(key), std::string::npos) << key << " is not in --help";
    PlainRun version = runPlain("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("4.10"), std::string::npos);
    PlainRun unknown = runPlain("--fast");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("--fast"), std::string::npos);
    EXPECT_EQ(runPlain("--seed").status, 2);
    EXPECT_EQ(runPlain("--seed x1").status, 2);
}

TEST(CommandLine, WithoutATerminalOrDisplayItSaysSoAndExits) {
    PlainRun run = runPlain("");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("terminal"), std::string::npos);
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
}

TEST(Terminal, TitleInWhiteAndTheTerminalRestoredAfterSigterm) {
    PtyGame game({"--mute"});
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
    int column = static_cast<int>(game.rowText(11).find("NEBULA"));
    ASSERT_GE(column, 0);
    ScreenCell n = game.cell(32, 11);
    EXPECT_EQ(n.ch, "N");
    EXPECT_EQ(n.fg, ansiIndexOf(15));
    game.signal(SIGTERM);
    auto status = game.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_FALSE(game.screenHas("NEBULA")) << "the game's screen is left on the terminal";
}

TEST(Terminal, CtrlCEndsTheGameAndRestoresTheTerminal) {
    PtyGame game({"--mute"});
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000));
    game.send("\x03");
    auto status = game.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGINT);
    EXPECT_FALSE(game.screenHas("NEBULA"));
}

TEST(Terminal, ExitsAtOnceWhenTheTerminalGoesAway) {
    PtyGame game({"--mute"});
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000));
    game.hangUp();
    auto status = game.waitExit(5000);
    ASSERT_TRUE(status.has_value()) << "still running after its terminal closed";
    EXPECT_NE(*status, 0);
}

// The settings a new pseudo-terminal starts with, as the game found them.
std::string freshTerminalModes() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
    std::string modes = terminalModesOf(master);
    close(slave);
    close(master);
    return modes;
}

TEST(Terminal, EveryDeadlySignalGivesTheTerminalBack) {
    const std::string before = freshTerminalModes();
    // Each signal whose default action ends the process, other than those
    // the game takes as a request to stop.
    const int deadly[] = {SIGSEGV, SIGBUS,    SIGFPE,   SIGILL,       SIGABRT, SIGTRAP,   SIGSYS,
                          SIGUSR1, SIGUSR2,   SIGALRM,  SIGXCPU,      SIGPROF, SIGVTALRM, SIGIO,
                          SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
    // One game for each, all started at once.
    std::vector<std::unique_ptr<PtyGame>> games;
    for (std::size_t i = 0; i < std::size(deadly); ++i)
        games.push_back(std::make_unique<PtyGame>(std::vector<std::string>{"--mute"}));
    for (std::size_t i = 0; i < std::size(deadly); ++i) {
        const int sig = deadly[i];
        PtyGame& game = *games[i];
        SCOPED_TRACE(strsignal(sig));
        ASSERT_TRUE(
            game.waitFor([&] { return game.terminalModes() != before && game.screenHas("∙"); }, 20000))
            << "the game did not take the terminal";
        game.signal(sig);
        auto status = game.waitExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + sig) << "ended by the signal itself";
        game.settle(50);
        EXPECT_FALSE(game.screenHas("NEBULA")) << "the game's screen is left on the terminal";
        EXPECT_EQ(game.terminalModes(), before);
    }
}

TEST(Terminal, CtrlSIsAKeyNotAFreeze) {
    PtyGame game({"--mute"});
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000));
    game.send("\x13\r");
    EXPECT_TRUE(game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) << game.screenText();
}

TEST(CommandLine, HelpIntoAFullDiskOrAClosedPipeIsAnError) {
    for (const char* option : {"--help", "--version"}) {
        std::string full = gameBinary() + " " + option + " >/dev/full 2>/dev/null";
        int st = std::system(full.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << option << " into /dev/full: " << st;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        pid_t child = fork();
        if (child == 0) {
            dup2(fds[1], STDOUT_FILENO);
            int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDERR_FILENO);
            execl(gameBinary().c_str(), gameBinary().c_str(), option, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << option << " into a closed pipe: " << status;
    }
}

TEST(Terminal, TooSmallATerminalIsToldTheSizeItNeeds) {
    PtyOptions small;
    small.columns = 60;
    small.rows = 20;
    PtyGame game({"--mute"}, small);
    ASSERT_TRUE(game.waitForText("80 x 24", 5000)) << game.screenText();
    game.resize(80, 25);
    EXPECT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
}

// An eight-colour terminal in a locale without UTF-8: bright colours come
// as bold, box characters from the terminal's line-drawing set, and an
// attribute that goes off (bold, then plain cyan) really goes off.
TEST(Terminal, EightColoursAndLineDrawingWithoutUtf8) {
    PtyOptions options;
    options.term = "xterm";
    options.lang = "C";
    PtyGame game({"--mute"}, options);
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
    ScreenCell rule = game.cell(28, 11);
    EXPECT_EQ(rule.ch, "─");
    ScreenCell n = game.cell(32, 11);
    EXPECT_EQ(n.ch, "N");
    EXPECT_EQ(n.fg, 7);
    EXPECT_TRUE(n.bold);
    ScreenCell grey = game.cell(28, 14);  // dark grey: bold black
    EXPECT_EQ(grey.ch, "─");
    EXPECT_EQ(grey.fg, 0);
    EXPECT_TRUE(grey.bold);
    EXPECT_EQ(game.textAt(28, 11, 10), "────NEBULA") << "double lines fall back to single ones";
    game.send("\r");
    ASSERT_TRUE(game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) << game.screenText();
    ScreenCell l = game.cell(1, 3);
    EXPECT_EQ(l.fg, 6);
    EXPECT_FALSE(l.bold);
    EXPECT_FALSE(game.screenHas("NEBULA"));
}

}  // namespace
}  // namespace nebula::e2e

namespace nebula::e2e {
namespace {

// The Linux console: eight colours with bright ones in bold, no blink
// capability (the game blinks itself), and only 24 rows, where the bottom
// row comes into view only while something stands there.
TEST(Terminal, EightColoursSelfBlinkAndTwentyFourRows) {
    PtyOptions options;
    options.term = "linux";
    options.rows = 24;
    PtyGame game({"--mute"}, options);
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
    EXPECT_EQ(game.textAt(28, 11, "──══NEBULA"), "──══NEBULA");  // rows 1..24 shown
    ScreenCell white = game.cell(32, 11);
    EXPECT_EQ(white.fg, 7);
    EXPECT_TRUE(white.bold);
    game.send("\rN\r");
    ASSERT_TRUE(game.waitForText("NUMBER OF HUMAN PLAYERS: ", 5000));
    // Refused answers scroll the setup down to row 25 and past it.
    for (int i = 0; i < 24; ++i) game.send("9\r");
    ASSERT_TRUE(game.waitFor(
        [&] { return game.textAt(1, 24, "NUMBER OF HUMAN PLAYERS: ") == "NUMBER OF HUMAN PLAYERS: "; }, 5000))
        << game.screenText();
    EXPECT_EQ(game.cursorRow(), 24);
    game.send("1\rA\rB\r");
    ASSERT_TRUE(game.waitForText("HOW MANY YEARS? (50-500): ", 10000)) << game.screenText();
    game.send("50\r0\r");
    ASSERT_TRUE(game.waitForText("KEEP? (Y/N): ", 10000));
    game.send("Y\r");
    ASSERT_TRUE(game.waitFor([&] { return game.menuShown(); }, 20000)) << game.screenText();
    // The menu's rows stand where they belong: nothing shows on row 25 now.
    EXPECT_EQ(game.textAt(1, 23, "F10=DONE"), "F10=DONE");
    game.send("\x1b[[C");  // F3 as the Linux console sends it
    ASSERT_TRUE(game.waitForText("FROM PLANET: ", 5000));
    game.send("A\rA\r");
    ASSERT_TRUE(game.waitForText("═PRESS ENTER═", 5000)) << game.screenText();
    ScreenCell prompt = game.cell(14, 24);
    EXPECT_EQ(prompt.fg, 3);  // yellow: brown in bold
    EXPECT_TRUE(prompt.bold);
    bool shown = false;
    bool hidden = false;
    game.waitFor(
        [&] {
            std::string ch = game.cell(14, 24).ch;
            shown = shown || ch == "═";
            hidden = hidden || ch == " ";
            return shown && hidden;
        },
        3000);
    EXPECT_TRUE(shown && hidden) << "the prompt does not blink";
}

// Outside a UTF-8 locale the line drawing comes from the terminal's
// alternate character set, never as bytes the locale cannot show.
TEST(Terminal, LineDrawingWithoutUtf8) {
    PtyOptions options;
    options.lang = "C";
    PtyGame game({"--mute"}, options);
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
    EXPECT_EQ(game.textAt(28, 11, "──"), "──");
    for (unsigned char c : game.output()) ASSERT_LT(c, 0x80) << "a byte the C locale cannot show";
}

}  // namespace
}  // namespace nebula::e2e

namespace nebula::e2e {
namespace {

// Inside GNU screen, with a TERM that claims bce: screen fills erased cells
// with its own default background, so the game writes its black blanks
// itself. With cjkwidth on, screen draws boxes, shades and even the
// line-drawing set two columns wide: the game finds that out at the start
// and draws ASCII, and every row stays in its place.
TEST(Terminal, InsideGnuScreenBlanksStayBlackAndWideCharactersTakeTheirNarrowForms) {
    const char* screenBinary = "/usr/bin/screen";
    if (access(screenBinary, X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed (scripts/install-deps)";
    struct Case {
        bool cjkWidth;
        const char* title;
    };
    const Case cases[] = {{false, "──══NEBULA DOMINATION══──"}, {true, "--==NEBULA DOMINATION==--"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cjkWidth ? "cjkwidth on" : "cjkwidth off");
        nebula::testing::TempFolder folder("nebula-screen");
        const std::string rc = (folder.path() / "screenrc").string();
        std::ofstream(rc) << "startup_message off\ndeflogin off\n" << (c.cjkWidth ? "cjkwidth on\n" : "");
        const std::string session = "nebula-test-" + std::to_string(getpid()) + (c.cjkWidth ? "-cjk" : "");
        PtyOptions options;
        options.prefix = {screenBinary, "-c", rc, "-T", "xterm-256color", "-S", session};
        {
            PtyGame game({"--mute", "--seed", "3"}, options);
            EXPECT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
            game.settle(300);
            EXPECT_EQ(game.textAt(28, 11, c.title), c.title) << game.screenText();
            EXPECT_EQ(game.textAt(29, 12, "A GAME OF GALACTIC WAR"), "A GAME OF GALACTIC WAR");
            int notBlack = 0;
            for (int row = 1; row <= 25; ++row) {
                for (int column = 1; column <= 80; ++column) {
                    const ScreenCell cell = game.cell(column, row);
                    if (cell.ch == " " && !cell.reverse && cell.bg != 0) ++notBlack;
                }
            }
            EXPECT_EQ(notBlack, 0) << "blanks in screen's own background";
            std::system(
                ("'" + std::string(screenBinary) + "' -S " + session + " -X quit >/dev/null 2>&1").c_str());
        }
    }
}

}  // namespace
}  // namespace nebula::e2e
