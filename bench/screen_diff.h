// Shared pieces of the benchmarks: snapshots of the emulated screen, the
// smallest output that turns one snapshot into the next, and the lines of
// the result table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_game.h"
#include "e2e/terminal_screen.h"
#include "report.h"

namespace nebula::bench {

// Every cell of the emulated terminal, row by row, and its cursor.
struct Snapshot {
    int columns = 0;
    int rows = 0;
    std::vector<e2e::ScreenCell> cells;
    int cursorColumn = 1;  // 1-based
    int cursorRow = 1;
    bool cursorVisible = false;
};

Snapshot takeSnapshot(const e2e::PtyGame& game, int columns = 80, int rows = 25);
Snapshot takeSnapshot(const e2e::TerminalScreen& screen, int columns = 80, int rows = 25);

// The game's writes to its terminal, one by one: the game runs under strace
// (PtyOptions::prefix), which notes the length of each in `traceFile`.
// Every frame is one write, so the pictures between writes are the ones the
// game shows, whatever pieces its terminal happens to read them in.
std::vector<std::string> tracingPrefix(const std::string& traceFile);
// The lengths of the writes to descriptors 1 and 2 that the trace holds.
std::vector<std::size_t> writesOf(const std::string& traceFile);
// Feeds `output` write by write to an emulated terminal of 80 x 25 and
// calls `each` with every write's offset in `output`, its bytes, and the
// picture before and after it. Bytes beyond the traced writes (the trace
// not yet written) go as one more write.
void replayWrites(const std::string& output, const std::vector<std::size_t>& writes,
                  const std::function<void(std::size_t offset, std::string_view bytes, const Snapshot& before,
                                           const Snapshot& after)>& each);

// The attributes a terminal carries from one written cell to the next.
struct Pen {
    int fg = 7;
    int bg = 0;
    bool blink = false;
    bool bold = false;
};

// Snapshots hold each cell as it looks: a blank (or text in its own
// background colour) is only its background, so the changes counted are
// those a player can see.
//
// Bytes of the smallest plain encoding of the cells that differ between
// `before` and `after`, with the operations the game itself uses: for each
// changed cell a cursor move (ESC [ row ; column H), an SGR of only the
// attributes that differ from `pen` where any do (one sequence), and the
// character in UTF-8. Without `runs` that is all (the count with a cursor
// move for every cell). With `runs`, the visible minimum: the cursor starts
// where the terminal had it; the cell where it stands needs no move, and a
// move within its row may go as ESC [ column G; a run of changed blanks of
// one background may go as an erase (ESC [ n X, or ESC [ K to the end of
// the row), after which the cursor stays, where that is shorter; and the
// cursor counts as part of the picture: ESC [ ? 25 h or l when it appears
// or goes, and a move to where it shows. `pen` is carried on to the next
// call.
std::size_t minimalBytes(const Snapshot& before, const Snapshot& after, Pen& pen, bool runs);

// Counts the changed cells (for the report).
int changedCells(const Snapshot& before, const Snapshot& after);

// One row of the result table: "| figure | measured | goal | pass/miss |".
void printRow(std::string_view figure, const std::string& measured, std::string_view goal, bool pass);
// A line of detail under the table.
void printNote(const std::string& text);

// Keys as xterm sends them.
inline constexpr const char* kF1 = "\x1bOP";
inline constexpr const char* kF3 = "\x1bOR";
inline constexpr const char* kF10 = "\x1b[21~";

}  // namespace nebula::bench
