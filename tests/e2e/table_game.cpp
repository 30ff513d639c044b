/*
 * Drives several pseudo-terminal games through the common stretches of a shared game, from the
 * host's setup to the turn of the year. Each step waits for a prompt on a screen, then types the
 * answer, so the helpers must run in the order the game asks. Once others have joined, the waiting
 * goes through waitOn, which gives every listed seat its turn. A failed ASSERT leaves only the
 * helper it is in, so the caller must check HasFatalFailure before going on.
 */
#include "e2e/table_game.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace nebula::e2e {

bool menuShown(const PtyGame& game) { return game.textAt(1, 20, 9) == "F1=ATTACK"; }

// The condition must hold twice, with every game settled in between, so a half-drawn screen does
// not pass. The deadline is checked only between rounds, so a wait can overrun it a little. A
// condition that is never true simply keeps all seats served for the given time.
bool waitOn(const Games& all, const std::function<bool()>& ready, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        for (PtyGame* g : all) g->settle(5);
        if (ready()) {
            for (PtyGame* g : all) g->settle(60);
            if (ready()) return true;
        }
    }
    return false;
}

TableFolder::TableFolder(bool openToOthers) {
    char dir[] = "/tmp/nebula-table-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    folder = dir;
    path = folder + "/table";
    // mkdtemp makes the folder for its owner alone; 0755 lets other users reach the table inside
    // it.
    if (openToOthers) chmod(dir, 0755);
}

TableFolder::~TableFolder() {
    std::error_code ec;
    // With an error code the removal does not throw, which a destructor must not do.
    std::filesystem::remove_all(folder, ec);
}

std::vector<std::string> hostArgs(const TableFolder& t) {
    return {"--host", "--table", t.path, "--seed", "11", "--mute"};
}

std::vector<std::string> joinArgs(const TableFolder& t, int seat) {
    std::vector<std::string> args = {"--join", "--table", t.path};
    // Seat 0 stands for no particular seat: the option is left out.
    if (seat != 0) args.insert(args.end(), {"--seat", std::to_string(seat)});
    return args;
}

void hostAsksPlayers(PtyGame& host, int players) {
    ASSERT_TRUE(host.waitForText("NEBULA DOMINATION", 20000)) << host.screenText();
    host.send("\r");
    ASSERT_TRUE(host.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) << host.screenText();
    host.send("N\r");
    ASSERT_TRUE(host.waitForText("NUMBER OF HUMAN PLAYERS: ", 5000)) << host.screenText();
    host.send(std::to_string(players) + "\r");
}

void typeName(const Games& all, PtyGame& seat, int p, const std::string& name) {
    std::string prompt = "NAME OF PLAYER " + std::to_string(p) + ": ";
    ASSERT_TRUE(waitOn(all, [&] { return seat.screenHas(prompt); })) << seat.screenText();
    seat.send(name + "\r");
    std::string rank = "RANK OF PLAYER " + std::to_string(p) + ": ";
    ASSERT_TRUE(waitOn(all, [&] { return seat.screenHas(rank); })) << seat.screenText();
    seat.send("CAPTAIN\r");
}

void hostToFirstTurn(const Games& all, PtyGame& host) {
    ASSERT_TRUE(waitOn(all, [&] { return host.screenHas("HOW MANY YEARS? (50-500): "); }))
        << host.screenText();
    host.send("50\r");
    ASSERT_TRUE(waitOn(all, [&] { return host.screenHas("LOWEST TOTAL PRODUCTION (<=150): "); }));
    host.send("0\r");
    ASSERT_TRUE(waitOn(
        all, [&] { return host.screenHas("KEEP? (Y/N): "); }, 20000))
        << host.screenText();
    host.send("Y\r");
    ASSERT_TRUE(waitOn(
        all, [&] { return menuShown(host); }, 20000))
        << host.screenText();
}

void yearEnd(const Games& all, PtyGame& host, const Games& others) {
    // On every seat at once: at a speed above 1 they are not shown for long.
    auto thinking = [](const PtyGame* g) { return g->screenHas("SHHH---I'M CONCENTRATING..."); };
    if (!waitOn(all, [&] { return std::all_of(all.begin(), all.end(), thinking); })) {
        std::string screens;
        for (PtyGame* g : all) screens += g->screenText() + "\n";
        FAIL() << "the computer's orders are not on every seat\n" << screens;
    }
    // Taken while the computer moves, so that a changed text here proves the next year has begun.
    std::string year = host.textAt(12, 2, 15);
    auto nextTurn = [&] {
        return menuShown(host) && host.screenHas("CAPTAIN ALICE:") && host.textAt(12, 2, 15) != year;
    };
    for (int i = 0; i < 200 && !nextTurn(); ++i) {
        ASSERT_TRUE(waitOn(
            all, [&] { return nextTurn() || host.screenHas("PRESS ENTER"); }, 30000))
            << host.screenText();
        // The wait also ends at the host's new turn, where an Enter would go to his menu.
        if (nextTurn()) break;
        for (PtyGame* other : others) {
            EXPECT_EQ(other->screenText(), host.screenText())
                << "a report the host sees is not on every seat";
        }
        host.send("\r");
        // Without this wait the next round could answer the same prompt twice. A timeout is no
        // failure, as another report may already be asking.
        waitOn(
            all, [&] { return !host.screenHas("PRESS ENTER") || nextTurn(); }, 5000);
    }
}

std::string status(const PtyGame& game) {
    std::string row = game.rowText(25);
    // On a blank row the search gives npos, and npos + 1 is 0: the result is empty.
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

}  // namespace nebula::e2e
