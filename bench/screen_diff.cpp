#include "screen_diff.h"

#include <cstdio>
#include <string>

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

}  // namespace

Snapshot takeSnapshot(const e2e::PtyGame& game, int columns, int rows) {
    Snapshot s;
    s.columns = columns;
    s.rows = rows;
    s.cells.reserve(static_cast<std::size_t>(columns * rows));
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) s.cells.push_back(normalised(game.cell(c, r)));
    return s;
}

std::size_t minimalBytes(const Snapshot& before, const Snapshot& after, Pen& pen, bool runs) {
    std::size_t bytes = 0;
    int lastRow = -1;
    int lastColumn = -1;
    auto changed = [&](std::size_t i) {
        return !(i < before.cells.size() && sameCell(before.cells[i], after.cells[i]));
    };
    for (int r = 0; r < after.rows; ++r) {
        for (int c = 0; c < after.columns; ++c) {
            std::size_t i = static_cast<std::size_t>(r * after.columns + c);
            const e2e::ScreenCell& now = after.cells[i];
            if (!changed(i)) continue;
            if (!(runs && r == lastRow && c == lastColumn + 1)) bytes += 4 + digits(r + 1) + digits(c + 1);
            bytes += sgrBytes(pen, now);
            if (runs && now.ch == " ") {
                // A run of changed blanks of one background: as blanks, an
                // erase of n characters (ESC [ n X) or, to the end of the
                // row, ESC [ K; after an erase the cursor stays.
                int end = c;
                while (end + 1 < after.columns) {
                    std::size_t j = i + static_cast<std::size_t>(end + 1 - c);
                    if (!changed(j) || after.cells[j].ch != " " || after.cells[j].bg != now.bg) break;
                    ++end;
                }
                const int n = end - c + 1;
                bool blankToRowEnd = true;
                for (int k = end + 1; k < after.columns && blankToRowEnd; ++k) {
                    const e2e::ScreenCell& rest =
                        after.cells[static_cast<std::size_t>(r * after.columns + k)];
                    blankToRowEnd = rest.ch == " " && rest.bg == now.bg;
                }
                std::size_t erase = blankToRowEnd ? 3 : 3 + digits(n);
                if (erase < static_cast<std::size_t>(n)) {
                    bytes += erase;
                    lastRow = -1;
                } else {
                    bytes += static_cast<std::size_t>(n);
                    lastRow = r;
                    lastColumn = end;
                }
                c = end;
                continue;
            }
            bytes += now.ch.size();
            lastRow = r;
            lastColumn = c;
        }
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
