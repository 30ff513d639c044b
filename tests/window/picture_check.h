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

// The whole picture `cells` should show, kPictureWidth x kPictureHeight,
// with the blinking cells in the given half and the cursor, when given, on.
std::vector<std::uint32_t> expectedPicture(const Screen& cells, bool blinkOn,
                                           std::optional<PictureCursor> cursor = std::nullopt);

// Where a picture stands in a window, in the window's pixels.
struct PictureRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle of `shape` (width / height) that fits a window of
// this size, centred.
PictureRect fittingRect(int windowWidth, int windowHeight, double shape);

// The smallest rectangle that holds every pixel that is not black.
PictureRect nonBlackBounds(const std::vector<std::uint32_t>& window, int width, int height);

struct ScaledDiff {
    std::string diff;   // empty when the window shows the picture
    int differing = 0;  // pixels that show another colour than their nearest dot, all by an edge
};

// Compares a window's pixels (width x height) with `dots` (a picture of
// kPictureWidth x kPictureHeight) scaled into `rect`, black around it. Each
// pixel shows the dot under its centre or, where that dot's edge is within
// a pixel, a colour between those of the dots around it: the picture at
// this size, as sharp as its pixels allow.
ScaledDiff scaledPictureDiff(const std::vector<std::uint32_t>& window, int width, int height,
                             const PictureRect& rect, const std::vector<std::uint32_t>& dots);

}  // namespace nebula::window_test
