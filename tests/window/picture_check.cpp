#include "window/picture_check.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "window/pc_font.h"

namespace nebula::window_test {

const GlyphSet& pcGlyphs() {
    static const GlyphSet glyphs = [] {
        std::string path = findPcFont();
        if (path.empty())
            ADD_FAILURE() << "the PC font is not installed (scripts/install-deps installs fonts-pc)";
        return path.empty() ? GlyphSet{} : loadPcGlyphs(path);
    }();
    return glyphs;
}

std::vector<std::uint32_t> cellDots(const std::vector<std::uint32_t>& picture, int column, int row) {
    std::vector<std::uint32_t> dots;
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            std::size_t at = static_cast<std::size_t>((row - 1) * kGlyphHeight + y) * kPictureWidth +
                             static_cast<std::size_t>((column - 1) * kGlyphWidth + x);
            dots.push_back(picture[at]);
        }
    }
    return dots;
}

std::vector<std::uint32_t> expectedDots(const Cell& cell, bool blinkOn, bool cursorOn) {
    const Glyph& glyph = pcGlyphs()[cell.ch];
    const std::uint32_t fg = kPcPalette[static_cast<std::size_t>(cell.foreground())];
    const std::uint32_t bg = kPcPalette[static_cast<std::size_t>(cell.background())];
    std::vector<std::uint32_t> dots;
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            bool on = (!cell.blinking() || blinkOn) && glyphDot(glyph, x, y);
            if (cursorOn && y >= kCursorFirstLine && y <= kCursorLastLine) on = true;
            dots.push_back(on ? fg : bg);
        }
    }
    return dots;
}

std::string pictureDiff(const std::vector<std::uint32_t>& picture, const Screen& cells,
                        std::optional<PictureCursor> cursor) {
    if (picture.size() != static_cast<std::size_t>(kPictureWidth) * kPictureHeight) return "no picture";
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
            const bool cursorHere = cursor && cursor->column == column && cursor->row == row;
            const auto shown = cellDots(picture, column, row);
            bool matches = false;
            for (int variant = 0; variant < 4 && !matches; ++variant) {
                const bool blinkOn = (variant & 1) == 0;
                const bool cursorOn = (variant & 2) != 0;
                if (!blinkOn && !cell.blinking()) continue;
                if (cursorOn && !cursorHere) continue;
                matches = shown == expectedDots(cell, blinkOn, cursorOn);
            }
            if (matches) continue;
            const auto wanted = expectedDots(cell, true, false);
            std::size_t dot = 0;
            while (dot + 1 < wanted.size() && shown[dot] == wanted[dot]) ++dot;
            char text[200];
            std::snprintf(text, sizeof text,
                          "cell (%d, %d) should show character %d in colour %d on %d%s; dot (%zu, %zu) is "
                          "%06X, not %06X",
                          column, row, cell.ch, cell.foreground(), cell.background(),
                          cell.blinking() ? ", blinking" : "", dot % kGlyphWidth, dot / kGlyphWidth,
                          static_cast<unsigned>(shown[dot]), static_cast<unsigned>(wanted[dot]));
            return text;
        }
    }
    return {};
}

}  // namespace nebula::window_test
