// The PC's text screen as pixels: 80 x 25 cells of 9 x 16 dots, 720 x 400,
// each cell its glyph in the foreground colour on the background colour.
// Plain memory, no window: the window device paints its frames with it and
// the tests compute the picture they expect with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/cell.h"
#include "core/palette.h"

namespace nebula {

inline constexpr int kGlyphWidth = 9;
inline constexpr int kGlyphHeight = 16;
inline constexpr int kPictureWidth = kScreenColumns * kGlyphWidth;  // 720
inline constexpr int kPictureHeight = kScreenRows * kGlyphHeight;   // 400

// The dots of one character: a row of 16 bits per line, bit 8 the leftmost
// of the nine columns.
using Glyph = std::array<std::uint16_t, kGlyphHeight>;
using GlyphSet = std::array<Glyph, 256>;

inline bool glyphDot(const Glyph& g, int x, int y) {
    return (g[static_cast<std::size_t>(y)] >> (kGlyphWidth - 1 - x)) & 1;
}

// The cursor as the PC draws it: an underline on lines 13 and 14 of the cell,
// in the cell's foreground colour.
inline constexpr int kCursorFirstLine = 13;
inline constexpr int kCursorLastLine = 14;

struct PictureCursor {
    int column = 1;  // 1-based
    int row = 1;
};

// Paints `cells` into `pixels` (kPictureWidth x kPictureHeight, 0xRRGGBB)
// in the colours of `palette`. Blinking cells show their character when
// `blinkOn`, only their background otherwise; the cursor, when given, is
// drawn over its cell.
void paintTextScreen(const Screen& cells, const GlyphSet& glyphs, bool blinkOn,
                     std::optional<PictureCursor> cursor, std::vector<std::uint32_t>& pixels,
                     const Palette& palette = kPcPalette);

}  // namespace nebula
