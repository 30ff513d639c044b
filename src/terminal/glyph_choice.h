// How a terminal shows each code page 437 character: as itself in UTF-8
// where the locale speaks it, from the terminal's line-drawing set where its
// `acsc` maps the character, as a reverse-video blank (the full block, which
// never comes from the set), or as the closest plain ASCII character, in
// that order of preference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nebula {

struct GlyphAbilities {
    bool utf8 = false;        // the terminal shows UTF-8 (and the locale's wcwidth knows it)
    std::string lineDrawing;  // the terminal's acsc, empty when it has no alternate set
    bool reverse = false;     // it can show reverse video
};

struct GlyphChoice {
    enum Kind { plain, lineDrawing, reverseBlank };
    Kind kind = plain;
    std::string text;  // one column: UTF-8, ASCII, or the acsc character
    bool operator==(const GlyphChoice&) const = default;
};

GlyphChoice chooseGlyph(std::uint8_t ch, const GlyphAbilities& abilities);

// The VT100 line-drawing character that stands for a code page 437
// character in `acsc`, 0 when none does.
char lineDrawingKey(std::uint8_t ch);

// The plain ASCII character closest to a code page 437 character.
char asciiFallback(std::uint8_t ch);

// Every character the game draws: printable ASCII and the code page 437
// characters it draws by code.
std::vector<std::uint8_t> drawnCharacters();

}  // namespace nebula
