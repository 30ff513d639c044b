/*
 * Turns scan codes into key names and back, searching kNamedKeys first and the Alt letters after
 * it, so a code in the table never gets an ALT- name.
 */
#include "core/key_names.h"

namespace nebula {

namespace {
constexpr std::string_view kAltPrefix = "ALT-";
}  // namespace

std::string extendedKeyName(std::uint8_t code) {
    for (const NamedKey& k : kNamedKeys)
        if (k.scan == code) return std::string(k.name);
    for (char c = 'A'; c <= 'Z'; ++c)
        if (scan::letter(c) == code) return std::string(kAltPrefix) + c;
    return {};
}

std::optional<std::uint8_t> namedKeyScan(std::string_view name) {
    for (const NamedKey& k : kNamedKeys)
        if (k.name == name) return k.scan;
    // The length test turns away "ALT-" and "ALT-AB", so back() is the one character after the
    // prefix.
    if (name.size() == kAltPrefix.size() + 1 && name.starts_with(kAltPrefix)) {
        char letter = name.back();
        if (letter >= 'A' && letter <= 'Z') return scan::letter(letter);
    }
    return std::nullopt;
}

}  // namespace nebula
