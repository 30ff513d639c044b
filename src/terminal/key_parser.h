// Turns the bytes a terminal sends into PC key presses: ordinary
// characters (code page 437) and extended keys by their scan codes.
//
// Function keys come as any of the escape sequences common terminals send
// (ESC O P, ESC [ 11 ~, ESC [ [ A, modifiers ignored); Alt-letter comes as
// ESC and the letter, or as the 8-bit meta character (letter + 128), which a
// UTF-8 terminal sends as ó or ñ for Alt-S and Alt-Q.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"

namespace nebula {

class KeyParser {
public:
    explicit KeyParser(bool utf8 = true) : utf8_(utf8) {}

    // Adds bytes from the terminal; complete keys are appended to `out`.
    void feed(std::string_view bytes, std::vector<KeyPress>& out);
    // Nothing more came within the escape timeout: a lone ESC is the
    // Escape key, an unfinished sequence is dropped.
    void flushPending(std::vector<KeyPress>& out);
    // Bytes are waiting for the rest of a sequence.
    bool pending() const { return !buffer_.empty(); }
    // The column of the last cursor position report (ESC [ row ; column R)
    // fed since the last call, if any. A report of row 1 is F3 with
    // modifiers, as xterm sends it; one of any other row is no key.
    std::optional<int> takeCursorReport();

private:
    // Tries to take one key from the front of the buffer. Returns the
    // number of bytes used, 0 if more bytes are needed.
    std::size_t parseOne(std::vector<KeyPress>& out);
    std::size_t parseEscape(std::vector<KeyPress>& out);

    bool utf8_;
    std::string buffer_;
    std::optional<int> reportColumn_;
};

}  // namespace nebula
