/*
 * Decides how a terminal shows each CP437 character the game draws. chooseGlyph tries the richest
 * form first: Unicode, then the terminal's line-drawing set, then a reverse-video blank for the
 * full block, and last plain ASCII. Each step falls through to the next when the terminal lacks
 * the ability or the glyph, so there is always an answer.
 */
#include "terminal/glyph_choice.h"

#include <cwchar>

#include "core/cell.h"
#include "core/cp437.h"

namespace nebula {

// The full block has none: the sets that list one ("0", the solid block)
// are drawn by most emulators as a literal 0 or a narrow bar, and a
// reverse-video blank is a block everywhere.
char lineDrawingKey(std::uint8_t ch) {
    using namespace glyph;
    // The keys are the VT100 letters by which terminfo's acsc string lists its glyphs. Double
    // lines share the key of single ones, and 0 means no key.
    switch (ch) {
        case kRule:
        case kDoubleRule:
            return 'x';
        case kHorizontal:
        case kDoubleHorizontal:
            return 'q';
        case kRuleLeftTee:
            return 'u';
        case kRuleRightTee:
            return 't';
        case kBottomTee:
            return 'v';
        case kLightShade:
            return 'h';
        case kShade:
        case kDarkShade:
            return 'a';
        case kBullet:
        case kDot:
            return '~';
        case kUp:
            return '-';
        case kDown:
            return '.';
        default:
            return 0;
    }
}

char asciiFallback(std::uint8_t ch) {
    using namespace glyph;
    // Printable ASCII stands for itself; bytes with no case below become a question mark.
    if (ch >= 32 && ch < 127) return static_cast<char>(ch);
    switch (ch) {
        case kRule:
        case kRuleLeftTee:
        case kRuleRightTee:
        case kDoubleRule:
            return '|';
        case kHorizontal:
            return '-';
        case kDoubleHorizontal:
            return '=';
        case kBottomTee:
            return '+';
        case kBlock:
        case kDarkShade:
            return '#';
        case kShade:
            return ':';
        case kLightShade:
        case kBullet:
        case kDot:
            return '.';
        case kLeftGuillemet:
            return '<';
        case kRightGuillemet:
            return '>';
        case kUp:
            return '^';
        case kDown:
            return 'v';
        case kCircle:
            return 'o';
        case kNone:
        case kNoBreakSpace:
            return ' ';
        default:
            return '?';
    }
}

namespace {

// The character `acsc` maps `key` to, 0 when it does not list it.
char mapped(const std::string& acsc, char key) {
    if (key == 0) return 0;
    // The string holds pairs of key and character: in "q-x|" the key x gives |. An odd character
    // at the end is ignored.
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
        if (acsc[i] == key) return acsc[i + 1];
    }
    return 0;
}

}  // namespace

GlyphChoice chooseGlyph(std::uint8_t ch, const GlyphAbilities& abilities) {
    // Settled first, so that these two are blanks on every terminal.
    if (ch == glyph::kNone || ch == glyph::kNoBreakSpace) return {GlyphChoice::plain, " "};
    if (ch >= 32 && ch < 127) return {GlyphChoice::plain, std::string(1, static_cast<char>(ch))};
    if (abilities.utf8) {
        char32_t cp = cp437ToUnicode(ch);
        // The board needs one column per character. wcwidth gives another number for wide
        // characters and -1 for those the locale cannot print; both go on to the older methods.
        if (wcwidth(static_cast<wchar_t>(cp)) == 1) {
            GlyphChoice choice;
            appendUtf8(choice.text, cp);
            return choice;
        }
    }
    if (char drawn = mapped(abilities.lineDrawing, lineDrawingKey(ch))) {
        return {GlyphChoice::lineDrawing, std::string(1, drawn)};
    }
    // The light shade is the board of squares, else the checkerboard.
    if (ch == glyph::kLightShade) {
        // Reached only when the terminal does not list 'h', the light shade's own key.
        if (char drawn = mapped(abilities.lineDrawing, 'a'))
            return {GlyphChoice::lineDrawing, std::string(1, drawn)};
    }
    // With neither UTF-8 nor reverse video, the block ends up as '#'.
    if (ch == glyph::kBlock && abilities.reverse) return {GlyphChoice::reverseBlank, " "};
    return {GlyphChoice::plain, std::string(1, asciiFallback(ch))};
}

std::vector<std::uint8_t> drawnCharacters() {
    using namespace glyph;
    std::vector<std::uint8_t> all;
    for (int c = 32; c < 127; ++c) all.push_back(static_cast<std::uint8_t>(c));
    // The same named glyphs that asciiFallback handles, so none of them falls back to a question
    // mark; a new glyph belongs in both places.
    for (std::uint8_t c : {kNone,          kCircle,         kUp,          kDown,
                           kLeftGuillemet, kRightGuillemet, kLightShade,  kShade,
                           kDarkShade,     kRule,           kRuleLeftTee, kDoubleRule,
                           kBottomTee,     kRuleRightTee,   kHorizontal,  kDoubleHorizontal,
                           kBlock,         kBullet,         kDot,         kNoBreakSpace})
        all.push_back(c);
    return all;
}

}  // namespace nebula
