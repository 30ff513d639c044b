/*
 * Checks painted text screens dot by dot against an expectation rebuilt from the glyphs and the
 * palette. expectedDots draws a single cell; pictureDiff compares it with the dots cellDots cuts
 * from a picture, and expectedPicture tiles it into a whole one. For a scaled window, fittingRect
 * works out where the picture belongs, nonBlackBounds measures where something is lit, and
 * scaledPictureDiff compares the pixels with the dots. Both diffs stop at the first mismatch and
 * describe it, and leave their text empty when all agrees.
 */
#include "window/picture_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "window/pc_font.h"

namespace nebula::window_test {

// The font is loaded on the first call and shared from then on. If it is missing, the failure is
// reported in that first call only, and later calls get the same blank set.
const GlyphSet& pcGlyphs() {
    static const GlyphSet glyphs = [] {
        std::string path = findPcFont();
        if (path.empty())
            ADD_FAILURE() << "the PC font is not installed (scripts/install-deps installs fonts-pc)";
        return path.empty() ? GlyphSet{} : loadPcGlyphs(path);
    }();
    return glyphs;
}

// Column and row count from 1. The dots come out line by line, the same order as in expectedDots,
// so the two vectors can be compared directly. The picture must have its full size, which
// pictureDiff checks beforehand.
std::vector<std::uint32_t> cellDots(const std::vector<std::uint32_t>& picture, int column, int row) {
    std::vector<std::uint32_t> dots;
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            // With cells of 9 x 16 dots in a picture 720 wide, dot (4, 5) of cell (2, 3) is at (2
            // * 16 + 5) * 720 + 9 + 4 = 26653.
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
            // The cursor lies over the glyph in the cell's own foreground, and stays visible while
            // a blinking character is off.
            if (cursorOn && y >= kCursorFirstLine && y <= kCursorLastLine) on = true;
            dots.push_back(on ? fg : bg);
        }
    }
    return dots;
}

// The moment of the blink is not passed in, so a cell passes in whichever state it could be in: a
// blinking one on or off, the one under the cursor with or without it.
std::string pictureDiff(const std::vector<std::uint32_t>& picture, const Screen& cells,
                        std::optional<PictureCursor> cursor) {
    if (picture.size() != static_cast<std::size_t>(kPictureWidth) * kPictureHeight) return "no picture";
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
            const bool cursorHere = cursor && cursor->column == column && cursor->row == row;
            const auto shown = cellDots(picture, column, row);
            bool matches = false;
            // Bit 0 turns the blink off and bit 1 turns the cursor on. A steady cell away from the
            // cursor is left with variant 0 alone.
            for (int variant = 0; variant < 4 && !matches; ++variant) {
                const bool blinkOn = (variant & 1) == 0;
                const bool cursorOn = (variant & 2) != 0;
                if (!blinkOn && !cell.blinking()) continue;
                if (cursorOn && !cursorHere) continue;
                matches = shown == expectedDots(cell, blinkOn, cursorOn);
            }
            if (matches) continue;
            // Variant 0 is never skipped, so at this point at least one dot is known to differ
            // from it. The loop bound keeps the index on a real dot.
            const auto wanted = expectedDots(cell, true, false);
            std::size_t dot = 0;
            while (dot + 1 < wanted.size() && shown[dot] == wanted[dot]) ++dot;
            char text[200];
            // The dot's index is turned back into x and y within the cell: at 9 dots a line, dot
            // 21 is (3, 2).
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

// Unlike pictureDiff this fixes one state: the given blink phase for the whole screen, and the
// cursor drawn whenever one is passed.
std::vector<std::uint32_t> expectedPicture(const Screen& cells, bool blinkOn,
                                           std::optional<PictureCursor> cursor) {
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
            const bool cursorHere = cursor && cursor->column == column && cursor->row == row;
            const auto dots = expectedDots(cell, blinkOn, cursorHere);
            for (int y = 0; y < kGlyphHeight; ++y) {
                for (int x = 0; x < kGlyphWidth; ++x) {
                    picture[static_cast<std::size_t>((row - 1) * kGlyphHeight + y) * kPictureWidth +
                            static_cast<std::size_t>((column - 1) * kGlyphWidth + x)] =
                        dots[static_cast<std::size_t>(y * kGlyphWidth + x)];
                }
            }
        }
    }
    return picture;
}

// The shape is width over height. Full width is tried first, and full height is used if that is
// too tall: a 1000 x 600 window at 4:3 would need 750 lines, so the result is 800 x 600 with 100
// pixels free on each side. An odd pixel left over goes to the right or the bottom.
PictureRect fittingRect(int windowWidth, int windowHeight, double shape) {
    int width = windowWidth;
    int height = static_cast<int>(std::lround(windowWidth / shape));
    if (height > windowHeight) {
        height = windowHeight;
        width = static_cast<int>(std::lround(windowHeight * shape));
    }
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

// The bounds start inside out, so the first lit pixel sets all four, and an untouched right edge
// means the window is all black. Black dots along the picture's border are not seen, so the result
// equals the picture's rectangle only if something is lit at each edge.
PictureRect nonBlackBounds(const std::vector<std::uint32_t>& window, int width, int height) {
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = window.data() + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// The rectangle must have a width and height above zero, since both are divided by, and dots must
// hold a full picture.
ScaledDiff scaledPictureDiff(const std::vector<std::uint32_t>& window, int width, int height,
                             const PictureRect& rect, const std::vector<std::uint32_t>& dots) {
    ScaledDiff result;
    if (window.size() != static_cast<std::size_t>(width) * height || width <= 0) {
        result.diff = "no window's pixels";
        return result;
    }
    const int right = rect.left + rect.width;   // past the last column
    const int bottom = rect.top + rect.height;  // past the last row
    // The dot under the centre of each pixel: the picture's nearest
    // neighbour at this size.
    std::vector<int> dotX(static_cast<std::size_t>(width));
    // Doubling keeps the half pixel of the centre in whole numbers: in a picture 1440 wide at left
    // 0, pixel 3 gives 7 * 720 / 2880, which is dot 1. The clamp gives pixels beside the picture a
    // valid index too, though they are only compared with black.
    std::vector<int> dotY(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x)
        dotX[static_cast<std::size_t>(x)] =
            std::clamp((2 * (x - rect.left) + 1) * kPictureWidth / (2 * rect.width), 0, kPictureWidth - 1);
    for (int y = 0; y < height; ++y)
        dotY[static_cast<std::size_t>(y)] =
            std::clamp((2 * (y - rect.top) + 1) * kPictureHeight / (2 * rect.height), 0, kPictureHeight - 1);
    const std::uint32_t* shownRows = window.data();
    const std::uint32_t* dotRows = dots.data();
    const int* dx = dotX.data();
    const int* dy = dotY.data();
    auto nearest = [&](int x, int y) { return dotRows[dy[y] * kPictureWidth + dx[x]]; };
    char text[240];
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = shownRows + static_cast<std::ptrdiff_t>(y) * width;
        const bool rowInside = y >= rect.top && y < bottom;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t shown = row[x];
            if (!rowInside || x < rect.left || x >= right) {
                if (shown == 0) continue;
                std::snprintf(text, sizeof text,
                              "pixel (%d, %d) is %06X, outside the picture (%d x %d at %d, %d) where it "
                              "should be black",
                              x, y, static_cast<unsigned>(shown), rect.width, rect.height, rect.left,
                              rect.top);
                result.diff = text;
                return result;
            }
            const std::uint32_t wanted = nearest(x, y);
            if (shown == wanted) continue;
            // Not the dot's colour: an edge must be within a pixel, and the
            // colour between those on either side of it.
            std::uint32_t low[3] = {255, 255, 255};
            // Both limits start reversed so that the first neighbour sets them. The pixel's own
            // dot is among the neighbours, so the range is always filled.
            std::uint32_t high[3] = {0, 0, 0};
            bool edge = false;
            // The neighbourhood stops at the picture's border, so the black around it neither
            // counts as an edge nor widens the range of colours.
            for (int ny = std::max(rect.top, y - 1); ny <= std::min(bottom - 1, y + 1); ++ny) {
                for (int nx = std::max(rect.left, x - 1); nx <= std::min(right - 1, x + 1); ++nx) {
                    const std::uint32_t near = nearest(nx, ny);
                    edge |= near != wanted;
                    for (int c = 0; c < 3; ++c) {
                        // Shifts of 16, 8 and 0 take out red, green and blue in turn.
                        const std::uint32_t v = (near >> (16 - 8 * c)) & 0xFF;
                        low[c] = std::min(low[c], v);
                        high[c] = std::max(high[c], v);
                    }
                }
            }
            // Away from an edge no deviation is accepted. Between dots of 000000 and AAAAAA a
            // pixel of 555555 passes, and BBBBBB does not.
            bool between = edge;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = (shown >> (16 - 8 * c)) & 0xFF;
                // Each channel is held to its own range, so between AA0000 and 0000AA both 550055
                // and AA00AA are accepted.
                between = between && v >= low[c] && v <= high[c];
            }
            if (!between) {
                std::snprintf(
                    text, sizeof text,
                    "pixel (%d, %d) is %06X where dot (%d, %d) of cell (%d, %d) is %06X%s (the picture "
                    "%d x %d at %d, %d)",
                    x, y, static_cast<unsigned>(shown), dx[x], dy[y], dx[x] / kGlyphWidth + 1,
                    dy[y] / kGlyphHeight + 1, static_cast<unsigned>(wanted),
                    edge ? ", not between the colours around it" : ", and no edge is within a pixel",
                    rect.width, rect.height, rect.left, rect.top);
                result.diff = text;
                return result;
            }
            // Blended edge pixels are accepted but counted, which lets the caller judge how many
            // there are.
            ++result.differing;
        }
    }
    return result;
}

}  // namespace nebula::window_test
