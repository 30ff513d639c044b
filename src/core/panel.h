// Small drawing steps that many screens of the left panel share.
#pragma once

#include <string_view>

#include "core/console.h"

namespace nebula {

inline constexpr int kPanelWidth = 38;

// Writes `count` blanks at (column, row) in the current colours.
void writeBlanksAt(Console& con, int column, int row, int count);

// For each row first..last: background `background`, at (1, row) 38
// blanks, end of line.
void blankPanelRows(Console& con, int first, int last, int background = 0);

// At (column, row) in blinking yellow on the current background, writes
// `text` ("─═PRESS ENTER═─" unless given) and waits for Enter.
void promptAndWaitForEnter(Console& con, int column = 13, int row = 24,
                           std::string_view text = "─═PRESS ENTER═─");

}  // namespace nebula
