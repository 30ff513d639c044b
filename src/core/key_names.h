// The names of the extended keys, kept once: recordings write and read
// them, test scripts type them, and the manual's table of keys is checked
// against them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell.h"

namespace nebula {

struct NamedKey {
    std::string_view name;
    std::uint8_t scan;
};

// The extended keys with a name of their own. Alt and a letter is named
// ALT-A .. ALT-Z; any other extended key has no name.
inline constexpr std::array<NamedKey, 22> kNamedKeys = {{
    {"F1", scan::f(1)},     {"F2", scan::f(2)},     {"F3", scan::f(3)},      {"F4", scan::f(4)},
    {"F5", scan::f(5)},     {"F6", scan::f(6)},     {"F7", scan::f(7)},      {"F8", scan::f(8)},
    {"F9", scan::f(9)},     {"F10", scan::f(10)},   {"F11", scan::kF11},     {"F12", scan::kF12},
    {"UP", scan::kUp},      {"DOWN", scan::kDown},  {"LEFT", scan::kLeft},   {"RIGHT", scan::kRight},
    {"HOME", scan::kHome},  {"END", scan::kEnd},    {"PGUP", scan::kPageUp}, {"PGDN", scan::kPageDown},
    {"INS", scan::kInsert}, {"DEL", scan::kDelete},
}};

// The name of the extended key with this scan code: its own, or ALT- and
// its letter; empty when it has none.
std::string extendedKeyName(std::uint8_t code);

// The scan code of the extended key a name names (as extendedKeyName
// writes it, capitals only); no value for any other word.
std::optional<std::uint8_t> namedKeyScan(std::string_view name);

}  // namespace nebula
