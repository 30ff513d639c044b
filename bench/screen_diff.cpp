#include "screen_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace nebula::bench {

namespace {

// A cell as the player sees it: text in its own background colour is a
// blank, and a blank is only its background.
e2e::ScreenCell normalised(e2e::ScreenCell c) {
    if (c.fg < 0) c.fg = 7;
    if (c.bg < 0) c.bg = 0;
    if (c.ch == " " || c.fg == c.bg) {
        c.ch.assign(1, ' ');
        c.fg = -1;
        c.blink = false;
        c.bold = false;
    }
    c.reverse = false;
    return c;
}

// A blank on black, as a clear screen leaves it.
e2e::ScreenCell blankCell() {
    e2e::ScreenCell c;
    c.ch = " ";
    c.fg = -1;
    c.bg = 0;
    return c;
}

bool sameCell(const e2e::ScreenCell& a, const e2e::ScreenCell& b) {
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink && a.bold == b.bold;
}

std::size_t digits(int n) { return std::to_string(n).size(); }

// Length of the SGR parameter that selects a colour: 3n or 9n for a
// foreground, 4n or 10n for a background, 38;5;n or 48;5;n beyond 16.
std::size_t colourParameter(int index, bool foreground) {
    if (index < 8) return 2;
    if (index < 16) return foreground ? 2 : 3;
    return 5 + digits(index);
}

// Bytes of an SGR that moves the pen to the cell's attributes, 0 if none.
std::size_t sgrBytes(Pen& pen, const e2e::ScreenCell& c) {
    if (c.fg < 0) {
        // A blank: only its background counts.
        if (c.bg == pen.bg) return 0;
        pen.bg = c.bg;
        return 3 + colourParameter(c.bg, false);
    }
    std::size_t params = 0;
    std::size_t count = 0;
    auto add = [&](std::size_t length) {
        params += length;
        ++count;
    };
    if (c.fg != pen.fg) add(colourParameter(c.fg, true));
    if (c.bg != pen.bg) add(colourParameter(c.bg, false));
    if (c.blink != pen.blink) add(c.blink ? 1 : 2);
    if (c.bold != pen.bold) add(c.bold ? 1 : 2);
    pen = {c.fg, c.bg, c.blink, c.bold};
    if (count == 0) return 0;
    return 3 + params + (count - 1);  // ESC [ ... m with ';' between
}

template <typename Screen>
Snapshot snapshotOf(const Screen& game, int columns, int rows) {
    Snapshot s;
    s.columns = columns;
    s.rows = rows;
    s.cells.reserve(static_cast<std::size_t>(columns * rows));
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) s.cells.push_back(normalised(game.cell(c, r)));
    s.cursorColumn = game.cursorColumn();
    s.cursorRow = game.cursorRow();
    s.cursorVisible = game.cursorVisible();
    return s;
}

}  // namespace

Snapshot takeSnapshot(const e2e::PtyGame& game, int columns, int rows) {
    return snapshotOf(game, columns, rows);
}

Snapshot takeSnapshot(const e2e::TerminalScreen& screen, int columns, int rows) {
    return snapshotOf(screen, columns, rows);
}

std::vector<std::string> tracingPrefix(const std::string& traceFile) {
    return {"/usr/bin/strace", "-qq", "-o", traceFile, "-e", "trace=write", "-e", "signal=none", "-s", "0"};
}

std::vector<std::size_t> writesOf(const std::string& traceFile) {
    std::vector<std::size_t> writes;
    std::ifstream in(traceFile);
    // write(1, ""..., 1234) = 1234
    for (std::string line; std::getline(in, line);) {
        int fd = -1;
        if (std::sscanf(line.c_str(), "write(%d,", &fd) != 1 || (fd != 1 && fd != 2)) continue;
        std::size_t equals = line.rfind(" = ");
        if (equals == std::string::npos) continue;
        long long n = std::atoll(line.c_str() + equals + 3);
        if (n > 0) writes.push_back(static_cast<std::size_t>(n));
    }
    return writes;
}

void replayWrites(
    const std::string& output, const std::vector<std::size_t>& writes,
    const std::function<void(std::size_t, std::string_view, const Snapshot&, const Snapshot&)>& each) {
    e2e::TerminalScreen screen(80, 25);
    Snapshot before = takeSnapshot(screen);
    std::size_t offset = 0;
    auto feed = [&](std::size_t length) {
        std::string_view bytes(output.data() + offset, length);
        screen.feed(bytes);
        Snapshot after = takeSnapshot(screen);
        each(offset, bytes, before, after);
        before = std::move(after);
        offset += length;
    };
    for (std::size_t length : writes) {
        if (offset >= output.size()) break;
        feed(std::min(length, output.size() - offset));
    }
    if (offset < output.size()) feed(output.size() - offset);
}

namespace {

// The cells of `before` and `after` that differ, encoded; see minimalBytes.
std::size_t encode(const Snapshot& before, const Snapshot& after, Pen& pen, bool runs) {
    std::size_t bytes = 0;
    // Where the cursor stands (0-based); -1 when not known.
    int row = runs ? before.cursorRow - 1 : -1;
    int column = runs ? before.cursorColumn - 1 : -1;
    // A cell that the pen writes as it is, with no SGR.
    auto penFits = [&](const e2e::ScreenCell& cell) {
        if (cell.fg < 0) return cell.bg == pen.bg;
        return cell.fg == pen.fg && cell.bg == pen.bg && cell.blink == pen.blink && cell.bold == pen.bold;
    };
    // A move; within the row, forward over cells the pen writes as they
    // are, writing them again where that is shorter.
    auto moveTo = [&](int r, int c) {
        if (!runs) {
            bytes += 4 + digits(r + 1) + digits(c + 1);
            return;
        }
        if (r == row && c == column) return;
        std::size_t address = 4 + digits(r + 1) + digits(c + 1);
        std::size_t move = r == row ? std::min(address, 3 + digits(c + 1)) : address;
        if (r == row && column < c) {
            std::size_t again = 0;
            for (int k = column; k < c && again < move; ++k) {
                const e2e::ScreenCell& cell = after.cells[static_cast<std::size_t>(r * after.columns + k)];
                again = penFits(cell) ? again + cell.ch.size() : move;
            }
            move = std::min(move, again);
        }
        bytes += move;
        row = r;
        column = c;
    };
    // After a character the cursor moves on; past the last column it waits
    // to wrap, and is taken as unknown.
    auto wrote = [&](int r, int lastColumn) {
        row = lastColumn + 1 < after.columns ? r : -1;
        column = row < 0 ? -1 : lastColumn + 1;
    };
    auto changed = [&](std::size_t i) {
        return !(i < before.cells.size() && sameCell(before.cells[i], after.cells[i]));
    };
    // The stretch of blanks of one background that starts at the changed
    // blank (r, c), the cursor there: it goes either as one piece up to its
    // last changed cell (blanks, ESC [ n X, or ESC [ K where it is blank to
    // the end of the row), the unchanged blanks between written again, or
    // run of changed cells by run, a move before each but the first;
    // whichever is shorter. After an erase the cursor stays. Returns the
    // last changed cell's column.
    auto blankStretch = [&](int r, int c) {
        auto at = [&](int k) { return static_cast<std::size_t>(r * after.columns + k); };
        auto blank = [&](int k) {
            return after.cells[at(k)].ch == " " && after.cells[at(k)].bg == after.cells[at(c)].bg;
        };
        int end = c;
        while (end + 1 < after.columns && blank(end + 1)) ++end;
        std::vector<std::pair<int, int>> runsOfChanges;
        for (int k = c; k <= end; ++k) {
            if (!changed(at(k))) continue;
            int first = k;
            while (k + 1 <= end && changed(at(k + 1))) ++k;
            runsOfChanges.emplace_back(first, k);
        }
        const int last = runsOfChanges.back().second;
        const bool toRowEnd = end == after.columns - 1;
        // The cells from..to as one piece: its bytes, whether as an erase,
        // and what it costs: an erase leaves the cursor where it began, so a
        // change right after the piece then needs a move.
        struct Piece {
            std::size_t bytes;
            bool erase;
            std::size_t cost;
        };
        auto piece = [&](int from, int to, bool rowEnd) {
            std::size_t n = static_cast<std::size_t>(to - from + 1);
            std::size_t erase = rowEnd ? 3 : 3 + digits(to - from + 1);
            std::size_t moveAfter = to + 1 < after.columns && changed(at(to + 1)) ? 3 + digits(to + 2) : 0;
            return erase + moveAfter < n ? Piece{erase, true, erase + moveAfter} : Piece{n, false, n};
        };
        const Piece whole = piece(c, last, toRowEnd);
        std::size_t byRuns = 0;
        for (std::size_t k = 0; k < runsOfChanges.size(); ++k) {
            auto [from, to] = runsOfChanges[k];
            if (k > 0) byRuns += 3 + digits(from + 1);
            byRuns += piece(from, to, toRowEnd && k + 1 == runsOfChanges.size()).cost;
        }
        if (whole.cost <= byRuns) {
            bytes += whole.bytes;
            if (!whole.erase) wrote(r, last);
            return last;
        }
        for (std::size_t k = 0; k < runsOfChanges.size(); ++k) {
            auto [from, to] = runsOfChanges[k];
            moveTo(r, from);
            const Piece one = piece(from, to, toRowEnd && k + 1 == runsOfChanges.size());
            bytes += one.bytes;
            if (!one.erase) wrote(r, to);
        }
        return last;
    };
    for (int r = 0; r < after.rows; ++r) {
        for (int c = 0; c < after.columns; ++c) {
            std::size_t i = static_cast<std::size_t>(r * after.columns + c);
            const e2e::ScreenCell& now = after.cells[i];
            if (!changed(i)) continue;
            moveTo(r, c);
            bytes += sgrBytes(pen, now);
            if (runs && now.ch == " ") {
                c = blankStretch(r, c);
                continue;
            }
            bytes += now.ch.size();
            if (runs) wrote(r, c);
        }
    }
    if (runs) {
        if (after.cursorVisible != before.cursorVisible) bytes += 6;
        if (after.cursorVisible) moveTo(after.cursorRow - 1, after.cursorColumn - 1);
    }
    return bytes;
}

}  // namespace

std::size_t minimalBytes(const Snapshot& before, const Snapshot& after, Pen& pen, bool runs) {
    Pen kept = pen;
    std::size_t bytes = encode(before, after, pen, runs);
    if (!runs) return bytes;
    // Or a clear screen first (ESC [ H ESC [ 2 J, in a black background).
    Snapshot cleared = after;
    for (e2e::ScreenCell& cell : cleared.cells) cell = blankCell();
    cleared.cursorColumn = cleared.cursorRow = 1;
    cleared.cursorVisible = before.cursorVisible;
    Pen black = kept;
    std::size_t clear = 7 + (black.bg != 0 ? 5 : 0);
    black.bg = 0;
    clear += encode(cleared, after, black, runs);
    if (clear < bytes) {
        pen = black;
        return clear;
    }
    return bytes;
}

int changedCells(const Snapshot& before, const Snapshot& after) {
    int n = 0;
    for (std::size_t i = 0; i < after.cells.size(); ++i)
        n += !(i < before.cells.size() && sameCell(before.cells[i], after.cells[i]));
    return n;
}

void printRow(std::string_view figure, const std::string& measured, std::string_view goal, bool pass) {
    std::printf("| %.*s | %s | %.*s | %s |\n", static_cast<int>(figure.size()), figure.data(),
                measured.c_str(), static_cast<int>(goal.size()), goal.data(), pass ? "pass" : "miss");
    std::fflush(stdout);
}

void printNote(const std::string& text) {
    std::printf("- %s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace nebula::bench
