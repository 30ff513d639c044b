#include "window/planet_icon.h"

#include <algorithm>
#include <cmath>

#include "core/cp437.h"
#include "core/drawing.h"
#include "window/text_picture.h"

namespace nebula {

namespace {

using glyph::kBlock;
using glyph::kDarkShade;
using glyph::kShade;

constexpr int kCanvas = 36;  // the picture's widest row, in cells
constexpr std::size_t kCanvasCells = std::size_t{kCanvas} * kCanvas;
constexpr std::uint32_t kPlanet = kPcPalette[kLightCyan];
constexpr std::uint32_t kStar = kPcPalette[kWhite];

// Where a canvas keeps its cell in column x of row y.
std::size_t canvasAt(int x, int y) {
    return static_cast<std::size_t>(y) * kCanvas + static_cast<std::size_t>(x);
}

// How much of the planet's colour a cell shows.
double coverOf(std::uint8_t ch) {
    switch (ch) {
        case kBlock:
            return 1.0;
        case kDarkShade:
            return 0.75;
        case kShade:
            return 0.5;
        default:
            return 0.0;
    }
}

// The picture as coverage on a square of kCanvas x kCanvas: the nine rows
// of cells, each two units tall, sit at the bottom.
std::vector<double> planetCoverage() {
    std::vector<double> cover(kCanvasCells, 0.0);
    const int top = kCanvas - 2 * static_cast<int>(planetPicture.size());
    for (std::size_t row = 0; row < planetPicture.size(); ++row) {
        int column = 0;
        forEachCp437(planetPicture[row], [&](std::uint8_t ch) {
            for (int half = 0; half < 2 && column < kCanvas; ++half) {
                cover[canvasAt(column, top + 2 * static_cast<int>(row) + half)] = coverOf(ch);
            }
            ++column;
        });
    }
    return cover;
}

// A few stars in the sky above it, on the canvas's grid.
constexpr int kStars[][2] = {{5, 4}, {14, 2}, {24, 6}, {31, 3}, {9, 11}, {20, 13}, {33, 12}, {28, 17}};

std::uint32_t mix(std::uint32_t colour, double amount) {
    auto channel = [&](int shift) {
        return static_cast<std::uint32_t>(std::lround(((colour >> shift) & 0xFF) * amount)) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

std::vector<std::uint32_t> drawPlanetIcon(int size) {
    const std::vector<double> cover = planetCoverage();
    std::vector<double> stars(kCanvasCells, 0.0);
    for (const auto& s : kStars) stars[canvasAt(s[0], s[1])] = 1.0;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    // Each pixel averages the canvas under it (8 x 8 samples), so small
    // sizes keep the shape and large ones stay sharp.
    constexpr int kSamples = 8;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double planet = 0;
            double star = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    int cx = static_cast<int>((x + (sx + 0.5) / kSamples) * kCanvas / size);
                    int cy = static_cast<int>((y + (sy + 0.5) / kSamples) * kCanvas / size);
                    planet += cover[canvasAt(cx, cy)];
                    star += stars[canvasAt(cx, cy)];
                }
            }
            planet /= kSamples * kSamples;
            star /= kSamples * kSamples;
            // Small icons lose one-dot stars; keep them faintly.
            if (size < 32) star *= 0.5;
            pixels[static_cast<std::size_t>(y) * size + x] =
                planet > 0 ? mix(kPlanet, planet) : mix(kStar, std::min(1.0, star));
        }
    }
    return pixels;
}

}  // namespace nebula
