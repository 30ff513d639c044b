// The real binary on a terminal: command line, colours, keys, signals and
// the terminal left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <array>
#include <cstdio>
#include <string>

#include "e2e/pty_game.h"

namespace nebula::e2e {
namespace {

struct PlainRun {
    int status;
    std::string output;
};

// Runs the binary with no terminal: stdin from /dev/null, output captured.
PlainRun runPlain(const std::string& args) {
    std::string command = gameBinary() + " " + args + " </dev/null 2>&1";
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
    PlainRun version = runPlain("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("4.10"), std::string::npos);
    PlainRun unknown = runPlain("--fast");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("--fast"), std::string::npos);
    EXPECT_EQ(runPlain("--seed").status, 2);
    EXPECT_EQ(runPlain("--seed x1").status, 2);
}

TEST(CommandLine, WithoutATerminalItSaysSoAndExits) {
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

TEST(Terminal, ExitsAtOnceWhenTheTerminalGoesAway) {
    PtyGame game({"--mute"});
    ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000));
    game.hangUp();
    auto status = game.waitExit(5000);
    ASSERT_TRUE(status.has_value()) << "still running after its terminal closed";
    EXPECT_NE(*status, 0);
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

}  // namespace
}  // namespace nebula::e2e
