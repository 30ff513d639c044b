// Texts that screens put together before writing them in one step.
#pragma once

#include <string>

namespace nebula {

// `text` with blanks in front up to `width` columns; longer text stays whole.
inline std::string padLeft(std::string text, int width) {
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// A whole number right-aligned in `width` columns, as Console::writeInt writes it.
inline std::string formatInt(long long value, int width = 0) { return padLeft(std::to_string(value), width); }

}  // namespace nebula
