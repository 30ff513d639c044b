// The sixteen colours as the PC's text mode shows them, 0xRRGGBB: each
// channel 0, 0x55, 0xAA or 0xFF, and brown a dark orange (0xAA5500). The
// window draws with them, and so do the pictures of a game's story.
#pragma once

#include <array>
#include <cstdint>

namespace nebula {

inline constexpr std::array<std::uint32_t, 16> kPcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace nebula
