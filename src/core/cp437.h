// Code page 437, the PC's character set, and its Unicode and UTF-8 forms.
// The console stores code page 437 bytes; text in the source is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nebula {

char32_t cp437ToUnicode(std::uint8_t ch);
std::optional<std::uint8_t> unicodeToCp437(char32_t cp);
std::string cp437ToUtf8(std::string_view cp437);
// Appends the UTF-8 bytes of one character.
void appendUtf8(std::string& out, char32_t cp);
// UTF-8 text to code page 437 bytes. A character outside code page 437
// becomes '?'; a byte that is not valid UTF-8 is taken as a code page 437
// byte itself, so raw code page 437 strings (names loaded from a save) work.
std::string utf8ToCp437(std::string_view text);

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 if invalid.
inline std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    if (len == 1) {
        cp = b;
        return 1;
    }
    cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return len;
}

// Hands each code page 437 byte of a UTF-8 text to `out`, with the fallback
// described at utf8ToCp437.
template <typename Out>
void forEachCp437(std::string_view text, Out&& out) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out(static_cast<std::uint8_t>(text[i++]));
            continue;
        }
        char32_t cp = 0;
        std::size_t len = decodeUtf8(text, i, cp);
        if (len == 0) {  // not UTF-8: a code page 437 byte as it is
            out(static_cast<std::uint8_t>(text[i]));
            ++i;
            continue;
        }
        i += len;
        out(cp < 0x80 ? static_cast<std::uint8_t>(cp) : unicodeToCp437(cp).value_or('?'));
    }
}

// How many code page 437 bytes forEachCp437 hands out for `text`: one for
// each UTF-8 character and one for each byte that is not UTF-8.
inline std::size_t cp437Length(std::string_view text) {
    // Plain ASCII, the most of what the game writes, is a byte a character.
    unsigned char any = 0;
    for (char c : text) any |= static_cast<unsigned char>(c);
    if (any < 0x80) return text.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t cp = 0;
        std::size_t len = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : decodeUtf8(text, i, cp);
        i += len == 0 ? 1 : len;
    }
    return count;
}

}  // namespace nebula
