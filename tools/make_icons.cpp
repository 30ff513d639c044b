// Writes the game's icon, the planet of the title (window/planet_icon.h),
// as PNG files of the sizes given: make_icons FOLDER NAME SIZE... writes
// FOLDER/SIZExSIZE/NAME.png.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "png/png_file.h"
#include "window/planet_icon.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: make_icons FOLDER NAME SIZE...\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string name = argv[2];
    try {
        for (int i = 3; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            if (size < 8 || size > 1024) throw std::runtime_error(std::string("bad size ") + argv[i]);
            const auto dir = folder / (std::to_string(size) + "x" + std::to_string(size));
            std::filesystem::create_directories(dir);
            nebula::writePng((dir / (name + ".png")).string(), size, size, nebula::drawPlanetIcon(size),
                             true);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
