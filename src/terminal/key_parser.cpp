#include "terminal/key_parser.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace nebula {

namespace {

constexpr char kEsc = static_cast<char>(kEscape);

KeyPress extended(std::uint8_t code) { return {code, true}; }

// The keys of "ESC [ n ~" sequences: the terminal's number n, the scan code.
// Home and End are 1 and 4 on some terminals, 7 and 8 on others.
constexpr std::array<std::pair<int, std::uint8_t>, 18> kTildeKeys = {{
    {1, scan::kHome},
    {2, scan::kInsert},
    {3, scan::kDelete},
    {4, scan::kEnd},
    {5, scan::kPageUp},
    {6, scan::kPageDown},
    {7, scan::kHome},
    {8, scan::kEnd},
    {11, scan::f(1)},
    {12, scan::f(2)},
    {13, scan::f(3)},
    {14, scan::f(4)},
    {15, scan::f(5)},
    {17, scan::f(6)},
    {18, scan::f(7)},
    {19, scan::f(8)},
    {20, scan::f(9)},
    {21, scan::f(10)},
}};

// The keys named by the final letter of "ESC [ ... X" or "ESC O X".
constexpr std::array<std::pair<char, std::uint8_t>, 10> kLetterKeys = {{
    {'A', scan::kUp},
    {'B', scan::kDown},
    {'C', scan::kRight},
    {'D', scan::kLeft},
    {'H', scan::kHome},
    {'F', scan::kEnd},
    {'P', scan::f(1)},
    {'Q', scan::f(2)},
    {'R', scan::f(3)},
    {'S', scan::f(4)},
}};

// Unicode characters that some terminals send for Alt and a letter (the
// meta key as a Latin-1 character): ó Ó for Alt-S, ñ Ñ for Alt-Q.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 4> kMetaCharacters = {{
    {U'\u00F3', scan::kAltS},
    {U'\u00D3', scan::kAltS},
    {U'\u00F1', scan::kAltQ},
    {U'\u00D1', scan::kAltQ},
}};

// The scan code a table gives the key, 0 for none.
template <typename Key, std::size_t N>
std::uint8_t scanOf(const std::array<std::pair<Key, std::uint8_t>, N>& table, Key key) {
    for (const auto& [k, code] : table)
        if (k == key) return code;
    return 0;
}

// A key typed as a Unicode character: the meta forms of Alt-S and Alt-Q,
// otherwise its code page 437 character if it has one.
void emitCharacter(char32_t cp, std::vector<KeyPress>& out) {
    if (std::uint8_t code = scanOf(kMetaCharacters, cp)) {
        out.push_back(extended(code));
    } else if (auto ch = unicodeToCp437(cp)) {
        out.push_back({*ch, false});
    }
}

}  // namespace

void KeyParser::feed(std::string_view bytes, std::vector<KeyPress>& out) {
    buffer_.append(bytes);
    while (!buffer_.empty()) {
        std::size_t used = parseOne(out);
        if (used == 0) break;
        buffer_.erase(0, used);
    }
}

void KeyParser::flushPending(std::vector<KeyPress>& out) {
    if (buffer_.size() == 1 && buffer_[0] == kEsc) out.push_back({kEscape, false});
    buffer_.clear();
}

std::size_t KeyParser::parseOne(std::vector<KeyPress>& out) {
    auto b = static_cast<unsigned char>(buffer_[0]);
    if (b == static_cast<unsigned char>(kEsc)) return parseEscape(out);
    if (b < 0x80) {
        switch (b) {
            case '\r':
            case '\n':
                out.push_back({kEnter, false});
                break;
            case kDeleteChar:
            case kBackspace:
                out.push_back({kBackspace, false});
                break;
            default:
                out.push_back({b, false});
                break;
        }
        return 1;
    }
    if (!utf8_) {
        // 8-bit meta: Alt-letter arrives as the letter + 128.
        if (std::uint8_t code = scan::letter(static_cast<char>(b & 0x7F))) {
            out.push_back(extended(code));
        } else if (auto ch = unicodeToCp437(b)) {  // Latin-1 otherwise
            out.push_back({*ch, false});
        }
        return 1;
    }
    std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0) return 1;  // a stray continuation byte
    if (buffer_.size() < len) return 0;
    char32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(buffer_[k]);
        if ((c & 0xC0) != 0x80) return k;  // broken sequence: drop what came before
        cp = (cp << 6) | (c & 0x3F);
    }
    emitCharacter(cp, out);
    return len;
}

std::optional<int> KeyParser::takeCursorReport() { return std::exchange(reportColumn_, std::nullopt); }

std::size_t KeyParser::parseEscape(std::vector<KeyPress>& out) {
    if (buffer_.size() < 2) return 0;
    char second = buffer_[1];
    if (second == '[' || second == 'O') {
        // Linux console: ESC [ [ A .. ESC [ [ E are F1..F5.
        if (second == '[' && buffer_.size() >= 3 && buffer_[2] == '[') {
            if (buffer_.size() < 4) return 0;
            char f = buffer_[3];
            if (f >= 'A' && f <= 'E') out.push_back(extended(scan::f(1 + (f - 'A'))));
            return 4;
        }
        // Parameters and intermediates, then one final byte.
        std::size_t i = 2;
        while (i < buffer_.size() && static_cast<unsigned char>(buffer_[i]) >= 0x20 &&
               static_cast<unsigned char>(buffer_[i]) <= 0x3F) {
            ++i;
        }
        if (i >= buffer_.size()) return 0;
        auto final = static_cast<unsigned char>(buffer_[i]);
        if (final < 0x40 || final > 0x7E) return i;  // not a sequence: drop its start
        std::string params = buffer_.substr(2, i - 2);
        std::uint8_t code = 0;
        const std::size_t semicolon = params.find(';');
        if (second == '[' && final == 'R' && semicolon != std::string::npos &&
            std::atoi(params.c_str()) > 1) {
            reportColumn_ = std::atoi(params.c_str() + semicolon + 1);
            return i + 1;
        }
        if (final == '~') {
            code = scanOf(kTildeKeys, std::atoi(params.c_str()));
        } else {
            code = scanOf(kLetterKeys, static_cast<char>(final));
        }
        if (code) out.push_back(extended(code));
        return i + 1;
    }
    if (second == kEsc) {  // Escape pressed twice
        out.push_back({kEscape, false});
        return 1;
    }
    if (std::uint8_t code = scan::letter(second)) {
        out.push_back(extended(code));
        return 2;
    }
    if (second == '\r' || second == '\n' || second == kDeleteChar) return 2;  // Alt-Enter and the like
    out.push_back({kEscape, false});
    return 1;
}

}  // namespace nebula
