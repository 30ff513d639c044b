// The game's icon: the planet of the title, drawn from the picture's own
// rows of blocks and shades (one cell a dot twice as tall as wide, as on
// the text screen) under a few stars, at any size.
#pragma once

#include <cstdint>
#include <vector>

namespace nebula {

// size x size pixels, 0xAARRGGBB, row by row.
std::vector<std::uint32_t> drawPlanetIcon(int size);

}  // namespace nebula
