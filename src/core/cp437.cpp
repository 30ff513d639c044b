/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8. One table of 256 code
 * points is the source for both directions: bytes index it directly, and a reverse table is
 * derived from it at compile time, so a change to an entry carries over to both. The string
 * functions apply these conversions a character at a time.
 */
#include "core/cp437.h"

#include <array>

namespace nebula {

namespace {

// Unicode of every code page 437 character. 0 is shown as a blank.
constexpr std::array<char32_t, 256> kCp437 = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022', U'\u25D8',
    U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C', U'\u25BA', U'\u25C4',
    U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8', U'\u2191', U'\u2193', U'\u2192',
    U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC', U' ',      U'!',      U'"',      U'#',
    U'$',      U'%',      U'&',      U'\'',     U'(',      U')',      U'*',      U'+',      U',',
    U'-',      U'.',      U'/',      U'0',      U'1',      U'2',      U'3',      U'4',      U'5',
    U'6',      U'7',      U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',
    U'?',      U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',      U'P',
    U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',      U'X',      U'Y',
    U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',      U'`',      U'a',      U'b',
    U'c',      U'd',      U'e',      U'f',      U'g',      U'h',      U'i',      U'j',      U'k',
    U'l',      U'm',      U'n',      U'o',      U'p',      U'q',      U'r',      U's',      U't',
    U'u',      U'v',      U'w',      U'x',      U'y',      U'z',      U'{',      U'|',      U'}',
    U'~',      U'\u2302', U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5',
    U'\u00E7', U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9', U'\u00FF',
    U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192', U'\u00E1', U'\u00ED',
    U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA', U'\u00BF', U'\u2310', U'\u00AC',
    U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB', U'\u2591', U'\u2592', U'\u2593', U'\u2502',
    U'\u2524', U'\u2561', U'\u2562', U'\u2556', U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D',
    U'\u255C', U'\u255B', U'\u2510', U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C',
    U'\u255E', U'\u255F', U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C',
    U'\u2567', U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580', U'\u03B1',
    U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4', U'\u03A6', U'\u0398',
    U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229', U'\u2261', U'\u00B1', U'\u2265',
    U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248', U'\u00B0', U'\u2219', U'\u00B7', U'\u221A',
    U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

}  // namespace

// Picks the shortest UTF-8 form for the code point. The first byte carries the length mark and the
// top bits, and each byte after it carries six bits under the mark 0x80. U+2500 becomes E2 94 80.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A byte cannot index past the 256 entries, so no check is needed.
char32_t cp437ToUnicode(std::uint8_t ch) { return kCp437[ch]; }

namespace {

// Code page 437 code of every code point below U+2600 that has one (0 for
// none: code 0 is shown as a blank, never looked up), built at compile time.
// Where a code point appears twice the lower code wins.
constexpr char32_t kTableEnd = 0x2600;
// One byte for each code point below the end, 9728 in all, which makes a lookup a single index.
constexpr std::array<std::uint8_t, kTableEnd> kFromUnicode = [] {
    std::array<std::uint8_t, kTableEnd> table{};
    // Counting down lets a lower code overwrite a higher one. Stopping at 1 keeps code 0 out,
    // since 0 marks an empty entry and its blank already belongs to code 32.
    for (int i = 255; i >= 1; --i) {
        if (kCp437[static_cast<std::size_t>(i)] < kTableEnd) {
            table[kCp437[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
        }
    }
    return table;
}();

}  // namespace

std::optional<std::uint8_t> unicodeToCp437(char32_t cp) {
    // Printable ASCII has the same code in both sets. 0x7F is left out because code 127 draws
    // U+2302 here, so U+007F itself finds no match.
    if (cp >= 0x20 && cp < 0x7F) return static_cast<std::uint8_t>(cp);
    if (cp < kTableEnd) {
        // U+25CB, for example, gives 9. Control characters such as U+000D have no entry and so
        // give no value.
        if (std::uint8_t ch = kFromUnicode[cp]; ch != 0 && (ch < 0x20 || ch >= 0x7F)) return ch;
        return std::nullopt;
    }
    // The few table entries from U+2600 up, such as the card suits and notes, are searched for one
    // by one, which spares a larger table. U+2665 is found at code 3.
    for (int i = 1; i < 256; ++i) {
        if (kCp437[static_cast<std::size_t>(i)] == cp) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    // The cast matters where char is signed: byte 196 would otherwise be a negative index. The
    // result may be up to three times as long as the input, and byte 0 comes out as a space, so it
    // does not survive a trip there and back.
    for (char c : cp437) appendUtf8(out, kCp437[static_cast<unsigned char>(c)]);
    return out;
}

std::string utf8ToCp437(std::string_view text) {
    std::string out;
    // Each code reported adds one byte, so the result's size is the number of screen columns the
    // text takes.
    forEachCp437(text, [&](std::uint8_t ch) { out += static_cast<char>(ch); });
    return out;
}

}  // namespace nebula
