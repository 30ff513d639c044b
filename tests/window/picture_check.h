// Compares what a window shows with the cells it should show, dot by dot,
// and says which cell differs first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cell.h"
#include "window/text_picture.h"

namespace nebula::window_test {

// The glyphs of the PC font as installed; fails the test when it is missing.
const GlyphSet& pcGlyphs();

// Empty when `picture` (kPictureWidth x kPictureHeight, 0xRRGGBB) shows
// `cells`; otherwise the first cell that differs, what it should show and
// the first differing dot. A blinking cell may be in either half; the
// cursor, when given, may be on or off.
std::string pictureDiff(const std::vector<std::uint32_t>& picture, const Screen& cells,
                        std::optional<PictureCursor> cursor = std::nullopt);

// The dots of one cell as shown: 9 x 16 values, row by row.
std::vector<std::uint32_t> cellDots(const std::vector<std::uint32_t>& picture, int column, int row);

// The dots a cell should show: its glyph in its foreground colour on its
// background colour, computed from the font and the PC palette.
std::vector<std::uint32_t> expectedDots(const Cell& cell, bool blinkOn, bool cursorOn);

}  // namespace nebula::window_test
