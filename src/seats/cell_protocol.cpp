/*
 * Builds and parses the messages that keep a viewer's screen in step with the game's. The sender's
 * ScreenPicture finds what changed and adopts the new screen at once, so a viewer stays in step
 * only if it applies each non-empty message in order; whole() gives a starting point that needs no
 * earlier picture. Rows and columns count from 0 in the arrays and from 1 in the messages.
 */
#include "seats/cell_protocol.h"

#include <stdexcept>

namespace nebula::cells {

namespace {

// Keeps the low 8 bits only, so wider values must be shifted and put byte by byte.
void putByte(std::string& out, int value) { out.push_back(static_cast<char>(value & 0xFF)); }

// The cast matters where char is signed: bytes above 127 would otherwise turn negative. The index
// is not checked, so callers test the size first.
std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Both ends are included: row 0, cells 4 to 6 are sent as 1, 5, 3 and then six bytes of cells.
void putRun(std::string& out, const Screen& screen, int row, int first, int last) {
    putByte(out, row + 1);
    putByte(out, first + 1);
    putByte(out, last - first + 1);
    const auto& cells = screen[static_cast<std::size_t>(row)];
    for (int x = first; x <= last; ++x) {
        putByte(out, cells[static_cast<std::size_t>(x)].ch);
        putByte(out, cells[static_cast<std::size_t>(x)].attr);
    }
}

std::string header(int column, int row, bool line) {
    std::string out(1, kCells);
    putByte(out, column);
    putByte(out, row);
    putByte(out, line ? 1 : 0);
    return out;
}

}  // namespace

// The length leaves out its own four bytes: a message of 300 bytes starts with 2C 01 00 00.
std::string framed(std::string_view message) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i) putByte(out, static_cast<int>(n >> (8 * i)));
    out.append(message);
    return out;
}

// While the frame is incomplete the buffer stays as it is, so the caller can append more and call
// again. One call takes one message; others may still be waiting behind it.
std::optional<std::string> unframe(std::string& buffer) {
    if (buffer.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(byteAt(buffer, i)) << (8 * i);
    // Checked before the body has come, so an oversized length is refused instead of being waited
    // for.
    if (n > kMaxMessage) throw std::runtime_error("a message of " + std::to_string(n) + " bytes");
    if (buffer.size() < 4 + std::size_t{n}) return std::nullopt;
    std::string message = buffer.substr(4, n);
    buffer.erase(0, 4 + std::size_t{n});
    return message;
}

std::string keyMessage(KeyPress key) {
    std::string out(1, kKey);
    putByte(out, key.extended ? 1 : 0);
    putByte(out, key.code);
    return out;
}

std::optional<KeyPress> keyOf(std::string_view message) {
    if (message.size() != 3 || message[0] != kKey || byteAt(message, 1) > 1) return std::nullopt;
    return KeyPress{byteAt(message, 2), byteAt(message, 1) == 1};
}

std::string toneMessage(int hertz) {
    std::string out(1, kTone);
    putByte(out, hertz);
    putByte(out, hertz >> 8);
    return out;
}

std::string byteMessage(char type, int value) {
    std::string out(1, type);
    putByte(out, value);
    return out;
}

std::string ScreenPicture::change(const Screen& to, int column, int row, bool line) {
    std::string out = header(column, row, line);
    for (int y = 0; y < kScreenRows; ++y) {
        const auto& was = cells[static_cast<std::size_t>(y)];
        const auto& now = to[static_cast<std::size_t>(y)];
        for (int x = 0; x < kScreenColumns;) {
            if (was[static_cast<std::size_t>(x)] == now[static_cast<std::size_t>(x)]) {
                ++x;
                continue;
            }
            // A run goes on over short stretches of equal cells: three
            // bytes of a new run cost more than two cells sent again.
            int last = x;
            // The limit moves along with last: changes at 3, 5 and 8 give one run from 3 to 5 and
            // another at 8, as two equal cells lie between those.
            for (int z = x + 1; z < kScreenColumns && z <= last + 2; ++z) {
                if (!(was[static_cast<std::size_t>(z)] == now[static_cast<std::size_t>(z)])) last = z;
            }
            putRun(out, to, y, x, last);
            x = last + 1;
        }
    }
    // Must be worked out before the members below are overwritten. Four bytes are the bare header,
    // meaning no run was added.
    const bool same = out.size() == 4 && column == cursorColumn && row == cursorRow && line == reading;
    cells = to;
    cursorColumn = column;
    cursorRow = row;
    reading = line;
    return same ? std::string() : out;
}

std::string ScreenPicture::whole() const {
    std::string out = header(cursorColumn, cursorRow, reading);
    for (int y = 0; y < kScreenRows; ++y) putRun(out, cells, y, 0, kScreenColumns - 1);
    return out;
}

bool ScreenPicture::apply(std::string_view message) {
    if (message.size() < 4 || message[0] != kCells) return false;
    // Runs are drawn on a copy, so a message found malformed half-way leaves the picture
    // untouched.
    Screen next = cells;
    std::size_t at = 4;
    while (at < message.size()) {
        if (at + 3 > message.size()) return false;
        const int row = byteAt(message, at);
        const int column = byteAt(message, at + 1);
        const int length = byteAt(message, at + 2);
        at += 3;
        // Rows and columns are tested before 1 is taken off for the index, and the cells' two
        // bytes each must all be present before the loop reads them.
        if (row < 1 || row > kScreenRows || column < 1 || length < 1 ||
            column + length - 1 > kScreenColumns || at + 2 * std::size_t(length) > message.size())
            return false;
        for (int i = 0; i < length; ++i, at += 2) {
            next[static_cast<std::size_t>(row - 1)]
                [static_cast<std::size_t>(column - 1) + static_cast<std::size_t>(i)] =
                    Cell{byteAt(message, at), byteAt(message, at + 1)};
        }
    }
    cells = next;
    cursorColumn = byteAt(message, 1);
    cursorRow = byteAt(message, 2);
    reading = byteAt(message, 3) == 1;
    return true;
}

}  // namespace nebula::cells
