// Small drawing steps that many screens share, most of them in the left
// panel.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/console.h"

namespace nebula {

inline constexpr int kPanelWidth = 38;

// Writes `count` blanks at (column, row) in the current colours.
void writeBlanksAt(Console& con, int column, int row, int count);

// For each row first..last: background `background`, at (1, row) 38
// blanks, end of line.
void blankPanelRows(Console& con, int first, int last, int background = kBlack);

// The title of a panel screen: `text` in white on magenta at (column, row),
// the line ended, the background black again.
void panelTitle(Console& con, int column, std::string_view text, int row = 1);

// Places, colours and writes one code page 437 character: a glyph or a
// planet's letter.
void writeCharAt(Console& con, int column, int row, int colour, std::uint8_t cp437);

// Console::lineAt for code page 437 bytes taken as they are: a text that
// holds a name a player typed or a save brought.
void rawLineAt(Console& con, int column, int row, int colour, std::string_view cp437);

// At (column, row) in blinking yellow on the current background, writes
// `text` ("─═PRESS ENTER═─" unless given) and waits for Enter.
void promptAndWaitForEnter(Console& con, int column = 13, int row = 24,
                           std::string_view text = "─═PRESS ENTER═─");

}  // namespace nebula
