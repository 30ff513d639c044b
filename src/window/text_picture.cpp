/*
 * Turns the grid of cells into pixels, writing each cell's block of dots straight into the
 * caller's buffer. Nothing is kept between calls: the blink phase and the cursor come in as
 * arguments, and every pixel is written again.
 */
#include "window/text_picture.h"

namespace nebula {

void paintTextScreen(const Screen& cells, const GlyphSet& glyphs, bool blinkOn,
                     std::optional<PictureCursor> cursor, std::vector<std::uint32_t>& pixels,
                     const Palette& palette) {
    pixels.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            const Cell& cell = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            const std::uint32_t fg = palette[static_cast<std::size_t>(cell.foreground())];
            const std::uint32_t bg = palette[static_cast<std::size_t>(cell.background())];
            const bool hidden = cell.blinking() && !blinkOn;
            const Glyph& glyph = glyphs[cell.ch];
            const bool cursorHere = cursor && cursor->column - 1 == column && cursor->row - 1 == row;
            // The cell's top left pixel: row 1, column 2 starts at 1 * 16 * 720 + 2 * 9 = 11538.
            std::uint32_t* line = pixels.data() +
                                  static_cast<std::size_t>(row) * kGlyphHeight * kPictureWidth +
                                  static_cast<std::size_t>(column) * kGlyphWidth;
            for (int y = 0; y < kGlyphHeight; ++y, line += kPictureWidth) {
                std::uint16_t dots = hidden ? 0 : glyph[static_cast<std::size_t>(y)];
                // Set after the blink test, so the cursor shows even on a hidden character; 0x1FF
                // is all nine dots.
                if (cursorHere && y >= kCursorFirstLine && y <= kCursorLastLine) dots = 0x1FF;
                for (int x = 0; x < kGlyphWidth; ++x) line[x] = (dots >> (kGlyphWidth - 1 - x)) & 1 ? fg : bg;
            }
        }
    }
}

}  // namespace nebula
