// One game played from several terminals: the host's and the players who
// sat down with --join, each in its own pseudo-terminal. Turns show on their
// own seat only, the screens between turns on every seat; a seat that hangs
// up comes back; strangers and one player too many are turned away; the
// host's hang-up ends the game on every seat.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/logged_game.h"
#include "e2e/table_game.h"
#include "support/temp_folder.h"

namespace nebula::e2e {
namespace {

constexpr const char* kF1 = "\x1bOP";

TEST(Seats, ThreePlayersPlayAYearEachAtHisOwnTerminalAndOneComesBack) {
    TableFolder table;
    // At four times the pace: what each seat shows is checked, not when.
    std::vector<std::string> args = hostArgs(table);
    args.insert(args.end(), {"--speed", "4"});
    LoggedGame host(args);
    hostAsksPlayers(host, 3);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host.waitForText("WAITING FOR EVERY PLAYER TO SIT DOWN", 5000)) << host.screenText();
    EXPECT_TRUE(host.screenHas("nebula --join --host-user root --table " + table.path)) << host.screenText();

    LoggedGame bob(joinArgs(table));
    ASSERT_TRUE(waitOn({&host, &bob}, [&] { return host.screenHas("PLAYER 2: ROOT SAT DOWN"); }))
        << host.screenText();
    ASSERT_TRUE(waitOn({&host, &bob}, [&] { return bob.screenHas("WAITING FOR EVERY PLAYER TO SIT DOWN"); }))
        << bob.screenText();
    LoggedGame carol(joinArgs(table));
    const std::string carolModes = carol.terminalModes();
    Games all{&host, &bob, &carol};

    // Names and ranks are typed where each player plays.
    typeName(all, host, 1, "ALICE");
    if (HasFatalFailure()) return;
    // The others are told who types now.
    ASSERT_TRUE(waitOn(all, [&] { return bob.screenHas("NAME OF PLAYER 2: "); })) << bob.screenText();
    EXPECT_EQ(status(carol), "PLAYER 2 TYPES HIS NAME AND RANK AT HIS OWN SCREEN") << carol.screenText();
    EXPECT_FALSE(carol.screenHas("NAME OF PLAYER 2")) << carol.screenText();
    typeName(all, bob, 2, "BOB");
    if (HasFatalFailure()) return;
    typeName(all, carol, 3, "CAROL");
    if (HasFatalFailure()) return;

    // One more than the game's players is turned away.
    {
        LoggedGame dave(joinArgs(table));
        ASSERT_EQ(dave.waitExit(10000), std::optional<int>(1)) << dave.screenText();
        EXPECT_TRUE(dave.screenHas("the table is full: this game has 3 players")) << dave.screenText();
    }

    hostToFirstTurn(all, host);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(host.screenHas("CAPTAIN ALICE:")) << host.screenText();
    EXPECT_FALSE(menuShown(bob)) << bob.screenText();
    EXPECT_FALSE(bob.screenHas("CAPTAIN ALICE:")) << bob.screenText();
    EXPECT_EQ(status(bob), "PLAYER 1 (ALICE) HAS THE TURN") << bob.screenText();

    // Bob's "end of turn" typed during Alice's turn is dropped, not kept.
    bob.send("D");
    bob.settle(200);
    std::size_t bobOutput = bob.output().size();
    host.send(kF10);
    ASSERT_TRUE(waitOn(all, [&] { return bob.textAt(1, 19, 12) == "CAPTAIN BOB:"; })) << bob.screenText();
    EXPECT_TRUE(menuShown(bob));
    EXPECT_NE(bob.output().find('\a', bobOutput), std::string::npos) << "no bell at the start of Bob's turn";
    waitOn(
        all, [] { return false; }, 600);
    EXPECT_TRUE(menuShown(bob)) << "a key from before his turn ended it\n" << bob.screenText();
    EXPECT_FALSE(menuShown(host));
    EXPECT_EQ(status(host), "PLAYER 2 (BOB) HAS THE TURN") << host.screenText();
    EXPECT_EQ(status(carol), "PLAYER 2 (BOB) HAS THE TURN") << carol.screenText();

    // Keys at the others' terminals do nothing during Bob's turn.
    host.send(kF10);
    carol.send(kF10);
    waitOn(
        all, [] { return false; }, 400);
    EXPECT_TRUE(menuShown(bob));
    bob.send(kF10);
    ASSERT_TRUE(waitOn(all, [&] { return carol.textAt(1, 19, 14) == "CAPTAIN CAROL:"; }))
        << carol.screenText();
    carol.send(kF10);

    // Carol's standings are not shown to the others while the computer's
    // orders wipe them.
    std::string carolsTotals = carol.rowText(18);
    bool carolSeen = false;
    bob.onOutput = [&](std::string_view) { carolSeen = carolSeen || bob.rowText(18) == carolsTotals; };
    yearEnd(all, host, {&bob, &carol});
    if (HasFatalFailure()) return;
    bob.onOutput = nullptr;
    EXPECT_FALSE(carolSeen) << "Bob saw Carol's totals: " << carolsTotals;

    // In the middle of an order in the second year, Bob's connection drops.
    host.send(kF10);
    ASSERT_TRUE(waitOn(all, [&] { return bob.textAt(1, 19, 12) == "CAPTAIN BOB:"; })) << bob.screenText();
    bob.send(kF1);
    ASSERT_TRUE(waitOn(all, [&] { return bob.screenHas("SEND FROM PLANET: "); })) << bob.screenText();
    bob.hangUp();
    auto missing = [&](PtyGame& g) { return status(g).starts_with("PLAYER 2 (BOB) IS MISSING"); };
    ASSERT_TRUE(waitOn(all, [&] { return missing(host) && missing(carol); })) << host.screenText();
    // On the last row only: the command to sit down again is longer than
    // the row here (his joiner was told it).
    EXPECT_EQ(status(host), "PLAYER 2 (BOB) IS MISSING; THE GAME WAITS FOR HIM") << host.screenText();
    EXPECT_FALSE(host.screenHas("SEND FROM PLANET")) << host.screenText();

    // Carol's seat is not free; seat 2 gives Bob his order back.
    {
        LoggedGame wrong(joinArgs(table, 3));
        ASSERT_EQ(wrong.waitExit(10000), std::optional<int>(1));
        EXPECT_TRUE(wrong.screenHas("nebula: seat 3 is taken")) << wrong.screenText();
    }
    LoggedGame back(joinArgs(table, 2));
    Games still{&host, &carol, &back};
    ASSERT_TRUE(waitOn(still, [&] { return back.screenHas("SEND FROM PLANET: "); })) << back.screenText();
    // The host is told who sat down, where the status was.
    EXPECT_TRUE(waitOn(still, [&] { return status(host).starts_with("PLAYER 2: ROOT (UID "); }))
        << host.screenText();
    back.send("B\rA\r\r");  // no ships: the order is given up
    ASSERT_TRUE(waitOn(still, [&] { return menuShown(back); })) << back.screenText();

    // Gone again at his menu: the host saves and quits for him meanwhile,
    // without seeing his standings.
    std::string bobsTotals = back.textAt(1, 18, 38);
    back.hangUp();
    ASSERT_TRUE(waitOn(still, [&] { return missing(host); })) << host.screenText();
    EXPECT_TRUE(host.screenHas("ALT-S SAVES, ALT-Q QUITS")) << host.screenText();
    host.send("\x1bs");
    ASSERT_TRUE(waitOn(still, [&] { return host.screenHas("NAME (NO EXTENSION): "); })) << host.screenText();
    EXPECT_NE(host.textAt(1, 18, 38), bobsTotals) << host.screenText();
    host.send("SEATS\r");
    ASSERT_TRUE(waitOn(still, [&] { return missing(host) && !host.screenHas("NAME (NO"); }))
        << host.screenText();
    EXPECT_NE(host.textAt(1, 18, 38), bobsTotals) << host.screenText();

    // The final standings show on every seat left.
    host.send(kAltQ);
    for (PtyGame* g : {&host, &carol}) {
        ASSERT_TRUE(waitOn(still, [&] { return g->screenHas("THE BATTLE IS OVER!!"); })) << g->screenText();
    }
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(carol.rowText(row), host.rowText(row)) << "row " << row;
    host.send("\r");
    // Then the story of the game, on every seat too.
    for (PtyGame* g : {&host, &carol}) {
        ASSERT_TRUE(waitOn(still, [&] { return g->screenHas("THE STORY OF THE GAME"); })) << g->screenText();
    }
    host.send("\r");
    EXPECT_EQ(host.waitExit(), std::optional<int>(0));
    EXPECT_EQ(carol.waitExit(), std::optional<int>(0)) << carol.screenText();
    EXPECT_TRUE(carol.screenHas("nebula: the game is over")) << carol.screenText();
    EXPECT_EQ(carol.terminalModes(), carolModes) << "the joiner's terminal modes were not given back";

    // The game played from seats is recorded and replays as it was played.
    testing::CommandRun check = testing::runCommand("'" + gameBinary() + "' --replay '" + host.dataHome() +
                                                    "/state/nebula-domination/last-game' --check 2>&1");
    EXPECT_EQ(check.status, 0) << "the seats game's recording does not replay" << check;
}

TEST(Seats, StrangersAndTheHostsHangUp) {
    TableFolder table;
    std::optional<LoggedGame> host(std::in_place, hostArgs(table));
    hostAsksPlayers(*host, 2);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host->waitForText("WAITING FOR EVERY PLAYER", 5000));

    // A user who cannot open the table's folder cannot sit down.
    PtyOptions stranger;
    stranger.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    {
        LoggedGame nobody(joinArgs(table), stranger);
        ASSERT_EQ(nobody.waitExit(10000), std::optional<int>(1)) << nobody.screenText();
        EXPECT_TRUE(nobody.screenHas("nebula: you may not sit down at " + table.path)) << nobody.screenText();
    }
    host->settle(200);
    EXPECT_TRUE(host->screenHas("PLAYER 2: FREE")) << host->screenText();

    LoggedGame bob(joinArgs(table));
    const std::string bobModes = bob.terminalModes();
    ASSERT_TRUE(waitOn({&*host, &bob}, [&] {
        return status(bob) == "PLAYER 1 TYPES HIS NAME AND RANK AT HIS OWN SCREEN";
    })) << bob.screenText();

    // The host's terminal goes away: the game ends on every seat.
    host->hangUp();
    ASSERT_TRUE(bob.waitExit(10000).has_value()) << bob.screenText();
    EXPECT_TRUE(bob.screenHas("the game is over for everyone")) << bob.screenText();
    EXPECT_EQ(bob.terminalModes(), bobModes);
    EXPECT_TRUE(host->waitExit(10000).has_value());
    EXPECT_FALSE(std::filesystem::exists(table.path)) << "the table is left behind";
}

// A player who sits down from inside GNU screen, whose TERM claims bce:
// the host writes black blanks on his terminal, as screen fills erased
// cells with its own background. With cjkwidth on his screen draws boxes
// two columns wide: the host finds that out when he sits down, and his
// seat is drawn in ASCII.
TEST(Seats, AJoinerInsideGnuScreenGetsBlackBlanksAndNarrowFormsWhereItDrawsThemWide) {
    const char* screenBinary = "/usr/bin/screen";
    if (access(screenBinary, X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed (scripts/install-deps)";
    struct Case {
        bool cjkWidth;
        const char* rule;  // the rule under the title, as it shows on his seat
    };
    const Case cases[] = {{false, "\u2500\u2500\u2500\u2500\u2500"}, {true, "-----"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cjkWidth ? "cjkwidth on" : "cjkwidth off");
        TableFolder table;
        LoggedGame host(hostArgs(table));
        hostAsksPlayers(host, 2);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(host.waitForText("WAITING FOR EVERY PLAYER", 5000)) << host.screenText();

        nebula::testing::TempFolder folder("nebula-screen");
        const std::string rc = (folder.path() / "screenrc").string();
        std::ofstream(rc) << "startup_message off\ndeflogin off\n" << (c.cjkWidth ? "cjkwidth on\n" : "");
        const std::string session = "nebula-seat-" + std::to_string(getpid()) + (c.cjkWidth ? "-cjk" : "");
        PtyOptions options;
        options.prefix = {screenBinary, "-c", rc, "-T", "xterm-256color", "-S", session};
        LoggedGame bob(joinArgs(table), options);
        Games all{&host, &bob};
        EXPECT_TRUE(waitOn(all, [&] {
            return status(bob) == "PLAYER 1 TYPES HIS NAME AND RANK AT HIS OWN SCREEN";
        })) << bob.screenText();
        EXPECT_EQ(bob.textAt(1, 2, 5), c.rule) << bob.screenText();
        // Blanks the host wrote show its black or the title's blue; an erase
        // shows screen's default background.
        int erased = 0;
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const ScreenCell cell = bob.cell(column, row);
                if (cell.ch == " " && !cell.reverse && cell.bg < 0) ++erased;
            }
        }
        EXPECT_EQ(erased, 0) << "blanks in screen's own background";
        std::system(
            ("'" + std::string(screenBinary) + "' -S " + session + " -X quit >/dev/null 2>&1").c_str());
    }
}

}  // namespace
}  // namespace nebula::e2e
