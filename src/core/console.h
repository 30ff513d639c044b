// The PC text console the whole game draws on: an 80 x 25 buffer of cells
// (code page 437 character + attribute byte), a cursor, the current colours,
// keyboard reads, delays and the speaker.
//
// All text operations work on the buffer here; the console holds a device
// (core/device.h) that shows the buffer, reads keys, waits and sounds tones.
// On a device that wants no picture the buffer stays blank and nothing is
// presented; the cursor and the colours, which the game reads back, move
// exactly as they do on a screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/cell.h"
#include "core/cp437.h"
#include "core/device.h"

namespace nebula {

class Console {
public:
    explicit Console(Device& device);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // --- Screen -----------------------------------------------------------
    void clearScreen();                    // blanks in current background, cursor (1, 1)
    void clearToEndOfLine();               // blanks to column 80, cursor stays
    void moveCursor(int column, int row);  // 1-based; outside the screen is ignored
    void setTextColour(int colour);        // 0..15, or 128 + 0..15 for blinking
    void setBackground(int colour);        // only the low three bits count

    // Text is UTF-8; characters of code page 437 are stored as their byte.
    // A byte that is not valid UTF-8 is taken as a code page 437 byte itself,
    // so raw code page 437 strings (names loaded from a save) also work.
    void write(std::string_view text);
    void writeRaw(std::string_view cp437);  // bytes taken as code page 437, as they are
    void writeChar(std::uint8_t cp437);
    // `count` copies of one code page 437 character, as writeRaw of them.
    void writeRepeated(std::uint8_t cp437, int count);
    void writeInt(long long value, int width = 0);
    void writeReal(double value, int width, int decimals);
    void endLine();  // column 1 of the next row; scrolls on row 25
    // Places, colours and writes a piece of text in one step: the cursor
    // moves to (column, row), the text colour becomes `colour`.
    void writeAt(int column, int row, int colour, std::string_view text);
    // writeAt, then endLine.
    void lineAt(int column, int row, int colour, std::string_view text);

    // --- Keyboard -----------------------------------------------------------
    // A typed line, echoed, ended by Enter; Backspace edits. At most
    // `maxLength` characters are kept. The cursor ends on the next row.
    std::string readLine(int maxLength = 255);
    // Skips blank lines; takes the first word as a whole number and drops
    // the rest of the line. No value when that word is not a number.
    std::optional<long> readInt();
    // First character of a typed line; Enter alone gives 13.
    std::uint8_t readChar();
    // One key without echo; an extended key gives 0 first and its scan code
    // at the next call.
    std::uint8_t readKey();
    void waitForEnter() { (void)readLine(); }

    // --- Time and sound ---------------------------------------------------
    void delay(int milliseconds);
    // A delay that shows a message the game takes away after it: the
    // device is told, so that the message stays readable at any speed.
    void holdMessage(int milliseconds);
    void tone(int hertz);  // 18 Hz or less plays nothing
    void silence();

    // --- Reading the buffer (front ends and tests) --------------------------
    // Blank throughout when the device wants no picture.
    const Screen& cells() const { return screen_; }
    const Cell& cell(int column, int row) const { return screen_[row - 1][column - 1]; }
    int cursorColumn() const { return column_; }
    int cursorRow() const { return row_; }
    std::uint8_t attribute() const { return attr_; }
    // The text of a screen row, code page 437 shown as UTF-8.
    std::string rowText(int row) const;
    std::string text(int column, int row, int length) const;

    Device& device() { return *device_; }

private:
    void present();
    KeyPress nextKey(Read what);
    // Stores a character typed at the cursor, tells it and moves on.
    void putTyped(std::uint8_t ch);
    // Stores written code page 437 bytes from the cursor on, and tells the
    // device each row's piece as it is done. Only on a device that wants
    // the cells.
    void putRun(std::string_view cp437);
    // Moves the cursor as writing `count` characters does, without them.
    void advance(std::size_t count);
    void tell(TextChange::Kind kind, int column, int row, std::string_view text = {});
    void pauseTold(int milliseconds, bool message);
    void scrollUp();

    Device* device_;
    bool picture_;  // the device wants the cells
    Screen screen_{};
    int column_ = 1;
    int row_ = 1;
    std::uint8_t attr_ = attribute::kPlain;
    std::optional<std::uint8_t> pendingScan_;
};

// Fixed-point text of a real, rounded half up at the last decimal,
// right-aligned in `width` columns.
std::string formatReal(double value, int width, int decimals);

}  // namespace nebula
