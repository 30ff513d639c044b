// The native window's picture of one screen, for the browser's screenshot
// test: reads "COLUMN ROW READING CELLS" (as nebula_web_reference prints a
// wait) from standard input and writes the 720 x 400 picture the window
// paints for it, blink on and the cursor shown when READING is 1, as a
// binary PPM to standard output.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "window/pc_font.h"
#include "window/text_picture.h"

using namespace nebula;

int main() {
    int column = 1, row = 1, reading = 0;
    std::string cells;
    if (!(std::cin >> column >> row >> reading >> cells) ||
        cells.size() != kScreenColumns * kScreenRows * 4) {
        std::fprintf(stderr, "nebula_web_picture: give COLUMN ROW READING CELLS\n");
        return 2;
    }
    const std::string font = findPcFont();
    if (font.empty()) {
        std::fprintf(stderr, "nebula_web_picture: the PC font is not installed\n");
        return 2;
    }
    Screen screen{};
    for (std::size_t i = 0; i < kScreenColumns * kScreenRows; ++i) {
        Cell& cell = screen[i / kScreenColumns][i % kScreenColumns];
        cell.ch = static_cast<std::uint8_t>(std::stoi(cells.substr(4 * i, 2), nullptr, 16));
        cell.attr = static_cast<std::uint8_t>(std::stoi(cells.substr(4 * i + 2, 2), nullptr, 16));
    }
    std::optional<PictureCursor> cursor;
    if (reading) cursor = PictureCursor{column, row};
    std::vector<std::uint32_t> pixels;
    paintTextScreen(screen, loadPcGlyphs(font), true, cursor, pixels);
    std::printf("P6\n%d %d\n255\n", kPictureWidth, kPictureHeight);
    for (std::uint32_t p : pixels) {
        std::putchar(static_cast<int>(p >> 16));
        std::putchar(static_cast<int>((p >> 8) & 0xFF));
        std::putchar(static_cast<int>(p & 0xFF));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
