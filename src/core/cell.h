// The PC text screen's vocabulary: the cell and its attribute byte, the
// sixteen colours, the code page 437 characters the game draws by code,
// and the keyboard's scan codes. Every screen and the key parser use these
// names.
#pragma once

#include <array>
#include <cstdint>

namespace nebula {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// The PC's sixteen text colours. Backgrounds use the first eight.
enum Colour : int {
    kBlack,
    kBlue,
    kGreen,
    kCyan,
    kRed,
    kMagenta,
    kBrown,
    kLightGrey,
    kDarkGrey,
    kLightBlue,
    kLightGreen,
    kLightCyan,
    kLightRed,
    kLightMagenta,
    kYellow,
    kWhite,
};

// The text colour that blinks: 128 + the colour.
inline constexpr int kBlink = 128;
constexpr int blinking(Colour c) { return kBlink + c; }

// The PC attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7
// blink.
namespace attribute {
inline constexpr std::uint8_t kForeground = 0x0F;
inline constexpr std::uint8_t kBackground = 0x70;
inline constexpr std::uint8_t kBlink = 0x80;
inline constexpr int kBackgroundShift = 4;
constexpr std::uint8_t of(Colour text, Colour background) {
    return static_cast<std::uint8_t>(text | (background << kBackgroundShift));
}
// Light grey on black, as the PC starts.
inline constexpr std::uint8_t kPlain = of(kLightGrey, kBlack);
}  // namespace attribute

// One screen cell: a code page 437 character and its attribute byte.
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = attribute::kPlain;

    int foreground() const { return attr & attribute::kForeground; }
    int background() const { return (attr & attribute::kBackground) >> attribute::kBackgroundShift; }
    bool blinking() const { return (attr & attribute::kBlink) != 0; }
    bool operator==(const Cell&) const = default;
};

using Screen = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;

// Code page 437 characters the game draws by code.
namespace glyph {
inline constexpr std::uint8_t kNone = 0;    // shown as a blank
inline constexpr std::uint8_t kCircle = 9;  // ○ a planet on the map
inline constexpr std::uint8_t kUp = 30;     // ▲ production went up
inline constexpr std::uint8_t kDown = 31;   // ▼ production went down
inline constexpr std::uint8_t kBlank = 32;
inline constexpr std::uint8_t kLeftGuillemet = 174;     // «
inline constexpr std::uint8_t kRightGuillemet = 175;    // »
inline constexpr std::uint8_t kLightShade = 176;        // ░
inline constexpr std::uint8_t kShade = 177;             // ▒
inline constexpr std::uint8_t kDarkShade = 178;         // ▓
inline constexpr std::uint8_t kRule = 179;              // │ the panel's right edge
inline constexpr std::uint8_t kRuleLeftTee = 180;       // ┤
inline constexpr std::uint8_t kDoubleRule = 186;        // ║
inline constexpr std::uint8_t kBottomTee = 193;         // ┴
inline constexpr std::uint8_t kRuleRightTee = 195;      // ├
inline constexpr std::uint8_t kHorizontal = 196;        // ─
inline constexpr std::uint8_t kDoubleHorizontal = 205;  // ═
inline constexpr std::uint8_t kBlock = 219;             // █
inline constexpr std::uint8_t kBullet = 249;            // ∙ a star
inline constexpr std::uint8_t kDot = 250;               // · a star
inline constexpr std::uint8_t kNoBreakSpace = 255;      // shown as a blank
}  // namespace glyph

// A key as the keyboard delivers it: an ordinary character (code page 437),
// or an extended key (function or Alt key) given by its scan code.
struct KeyPress {
    std::uint8_t code = 0;
    bool extended = false;
    bool operator==(const KeyPress&) const = default;
};

// Keyboard scan codes of the extended keys the game and the key parser know.
namespace scan {
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF10 = 68;
// F1..F10 run 59..68.
constexpr std::uint8_t f(int n) { return static_cast<std::uint8_t>(kF1 + n - 1); }
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kAltQ = 16;
inline constexpr std::uint8_t kAltS = 31;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;

// Scan codes of the letter keys A..Z, for Alt-letter.
inline constexpr std::array<std::uint8_t, 26> kLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// The scan code of a letter key, 0 for anything else.
constexpr std::uint8_t letter(char c) {
    if (c >= 'a' && c <= 'z') return kLetters[static_cast<std::size_t>(c - 'a')];
    if (c >= 'A' && c <= 'Z') return kLetters[static_cast<std::size_t>(c - 'A')];
    return 0;
}
}  // namespace scan

// Ordinary keys by their character code.
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kDeleteChar = 127;

}  // namespace nebula
