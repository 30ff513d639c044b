// What the tests of a game played from several terminals share: the table's
// folder, the host's and the joiners' command lines, and the setup played
// through from the host's terminal and the seats.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e/pty_game.h"

namespace nebula::e2e {

using Games = std::vector<PtyGame*>;

bool menuShown(const PtyGame& game);

// Reads every terminal until `ready` holds, so that none of them blocks the
// game by a full buffer.
bool waitOn(const Games& all, const std::function<bool()>& ready, int timeoutMs = 15000);

// A folder of its own holding the table: private, or open for other users
// to enter (not to write).
struct TableFolder {
    explicit TableFolder(bool openToOthers = false);
    ~TableFolder();
    TableFolder(const TableFolder&) = delete;
    TableFolder& operator=(const TableFolder&) = delete;
    std::string folder;
    std::string path;
};

std::vector<std::string> hostArgs(const TableFolder& t);
std::vector<std::string> joinArgs(const TableFolder& t, int seat = 0);

// The host starts a new game of `players` players.
void hostAsksPlayers(PtyGame& host, int players);
// Player p types his name (and a rank) at his own terminal.
void typeName(const Games& all, PtyGame& seat, int p, const std::string& name);
// The host answers the rest of the setup, up to player 1's first turn.
void hostToFirstTurn(const Games& all, PtyGame& host);

// The host presses Enter through the year's screens until player 1's next
// turn (player 1 is CAPTAIN ALICE); the computer's orders and every screen
// the host waits at show on `others` too.
void yearEnd(const Games& all, PtyGame& host, const Games& others);

// The last row: whose turn it is, as the other seats show it.
std::string status(const PtyGame& game);

}  // namespace nebula::e2e
