// The sixteen colours as RGB, 0xRRGGBB, in the PC's order (core/cell.h).
//
// kPcPalette is the PC's text mode: each channel 0, 0x55, 0xAA or 0xFF, and
// brown a dark orange (0xAA5500). The window draws with it by default, and
// so do the pictures of a game's story.
//
// kSafePalette keeps the five sides (the four players and the computer) and
// the starscan's six threat colours apart for every common colour vision
// deficiency: every pair of them at least 25 apart in CAM02-UCS, with
// normal, deutan, protan and tritan vision at full strength, and every
// side at least 35 from black. scripts/check-palettes checks it (and
// `--search` is how it was found).
//
// kContrastPalette is the PC's with its dark colours raised: every colour
// at least 4.5 : 1 against black (WCAG's relative luminance), the light
// ones 7 : 1, and blue, red, magenta and brown, the backgrounds of white
// and yellow text, still 4.5 : 1 against white.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nebula {

using Palette = std::array<std::uint32_t, 16>;

inline constexpr Palette kPcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

inline constexpr Palette kSafePalette = {
    0x000000, 0x526FE6, 0x025402, 0x1DD1FE, 0x952B68, 0xAA00AA, 0x958950, 0xAAAAAA,
    0x9A9A9A, 0x5555FF, 0x55FF55, 0x55FFFF, 0xF953C5, 0xFF55FF, 0xFAC707, 0xFFFFFF,
};

inline constexpr Palette kContrastPalette = {
    0x000000, 0x5F5FFF, 0x00AA00, 0x00AAAA, 0xEC0000, 0xD000D0, 0xB85C00, 0xBCBCBC,
    0x959595, 0x8888FF, 0x55FF55, 0x55FFFF, 0xFF5E5E, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct NamedPalette {
    std::string_view name;
    const Palette* colours;
};

// The palettes a player may choose (--palette NAME), the PC's first.
inline constexpr std::array<NamedPalette, 3> kPalettes = {{
    {"pc", &kPcPalette},
    {"safe", &kSafePalette},
    {"contrast", &kContrastPalette},
}};

// The palette of that name, or null.
inline const Palette* paletteNamed(std::string_view name) {
    for (const NamedPalette& p : kPalettes) {
        if (p.name == name) return p.colours;
    }
    return nullptr;
}

}  // namespace nebula
