// The planet-letter prompt that sending a fleet, the probe and the distance
// finder share.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/console.h"
#include "core/panel.h"

namespace nebula {

// Blanks 25 columns of `row` and the row below, writes `prompt` at (1, row)
// and reads a line, until `accept` takes the line's first character (13 for
// Enter alone). Returns that character.
template <class Accept>
std::uint8_t askPlanetLetter(Console& con, int row, std::string_view prompt, Accept accept) {
    for (;;) {
        writeBlanksAt(con, 1, row, 25);
        writeBlanksAt(con, 1, row + 1, 25);
        con.moveCursor(1, row);
        con.write(prompt);
        std::uint8_t answer = con.readChar();
        if (accept(answer)) return answer;
    }
}

}  // namespace nebula
