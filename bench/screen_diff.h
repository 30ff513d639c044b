// Shared pieces of the benchmarks: snapshots of the emulated screen, the
// smallest output that turns one snapshot into the next, and the lines of
// the result table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_game.h"
#include "report.h"

namespace nebula::bench {

// Every cell of the emulated terminal, row by row.
struct Snapshot {
    int columns = 0;
    int rows = 0;
    std::vector<e2e::ScreenCell> cells;
};

Snapshot takeSnapshot(const e2e::PtyGame& game, int columns = 80, int rows = 25);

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
// `before` and `after`: for each changed cell a cursor move ("ESC [ row ;
// column H"), an SGR of only the attributes that differ from `pen` where any
// do, and the character in UTF-8. With `runs`, a cell right after the last
// one written needs no cursor move, and a run of changed blanks may go as
// an erase (ESC [ n X, or ESC [ K to the end of the row) where that is
// shorter. `pen` is carried on to the next call.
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
