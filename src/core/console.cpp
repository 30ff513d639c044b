/*
 * Turns text operations into cells of an 80 x 25 buffer and reports each change to the device.
 * Written text passes through putRun, which stores a row's piece, tells the device and lets
 * endLine wrap or scroll; when the device wants no picture, advance moves the cursor by arithmetic
 * instead. Reads go through nextKey, which presents the buffer before waiting for a key. The
 * cursor and current attribute are shared by all of this, and the buffer is indexed from the
 * cursor unchecked, so column 1..80 and row 1..25 must hold between calls.
 */
#include "core/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nebula {

// Safe for any double: NaN and the infinities read "NAN", "INF" and "-INF",
// and values too large to count in units of the last decimal show all
// their digits. More than 20 decimals are not given.
std::string formatReal(double value, int width, int decimals) {
    decimals = std::clamp(decimals, 0, 20);
    std::string text;
    if (std::isnan(value)) {
        text = "NAN";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-INF" : "INF";
    } else {
        // The sign is set aside and the magnitude rounded, so ties move away from zero: -2.5 with
        // no decimals gives -3.
        bool negative = value < 0;
        double scaled = std::fabs(value) * std::pow(10.0, decimals);
        // Below 1e15 a double still holds every whole number exactly, so the count of units is not
        // itself distorted.
        if (scaled < 1e15) {
            // Half up at the last decimal. The small relative nudge keeps a
            // tie that binary floating point holds a hair below (1.005) from
            // rounding down; it stops at a thousandth of the last decimal, so
            // that on large values it cannot round more than a tie up.
            double nudge = std::min(scaled * 1e-12, 1e-3);
            // For 1.005 with 2 decimals, scaled is just under 100.5; the nudge of about 1e-10
            // lifts the sum past 101, so units is 101 and the text 1.01.
            auto units = static_cast<long long>(std::floor(scaled + 0.5 + nudge));
            std::string digits = std::to_string(units);
            text.clear();
            // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals reads
            // 0.00.
            if (negative && units != 0) text += '-';
            if (decimals > 0) {
                auto d = static_cast<std::size_t>(decimals);
                // Zeros in front guarantee a digit before the point: 0.05 with 2 decimals has
                // units 5, padded to 005 and split into 0.05.
                if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
                text.append(digits, 0, digits.size() - d);
                text += '.';
                text.append(digits, digits.size() - d);
            } else {
                text += digits;
            }
        } else {
            // Too large for a 64-bit count of the last decimal; the digits
            // of the value itself, which has no fraction left to round.
            int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
            // The first snprintf only measures. The extra byte is for the terminating null of the
            // second, and pop_back drops it again.
            text.resize(static_cast<std::size_t>(length) + 1);
            std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
            text.pop_back();
        }
    }
    // The width is a minimum: longer text is returned whole, never cut.
    if (static_cast<int>(text.size()) < width)
        text = std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
    return text;
}

// The device is kept by pointer and not owned, so it must outlive the console. Whether it wants a
// picture is asked once, here; a later change of its answer has no effect.
Console::Console(Device& device) : device_(&device), picture_(device.wantsPicture()) {
    for (auto& row : screen_) row.fill(Cell{' ', attribute::kPlain});
}

void Console::clearScreen() {
    if (picture_)
        for (auto& row : screen_) row.fill(Cell{' ', attr_});
    column_ = 1;
    row_ = 1;
    tell(TextChange::Kind::cleared, 1, 1);
}

void Console::clearToEndOfLine() {
    if (!picture_) return;
    for (int c = column_; c <= kScreenColumns; ++c) screen_[row_ - 1][c - 1] = Cell{' ', attr_};
    tell(TextChange::Kind::erased, column_, row_);
}

void Console::moveCursor(int column, int row) {
    // A bad column or row rejects the whole move, so the cursor keeps its old place. This check
    // keeps the buffer indexes in range.
    if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
    column_ = column;
    row_ = row;
}

void Console::setTextColour(int colour) {
    int fg = colour & attribute::kForeground;
    // The comparison with kWhite keeps negative colours from blinking, as their bit 7 may be set
    // too. For example, 132 gives foreground 4 with blink.
    bool blink = colour > kWhite && (colour & kBlink);
    attr_ =
        static_cast<std::uint8_t>((attr_ & attribute::kBackground) | fg | (blink ? attribute::kBlink : 0));
}

void Console::setBackground(int colour) {
    constexpr int kBackgroundColours = 0x07;  // only the first eight colours
    // The mask clears bits 4-6 alone, so the text colour and a blink already set survive. Colour
    // 12 is cut to 4.
    attr_ = static_cast<std::uint8_t>((attr_ & ~attribute::kBackground) |
                                      ((colour & kBackgroundColours) << attribute::kBackgroundShift));
}

void Console::write(std::string_view text) {
    if (picture_) {
        // Converted up to the end of the cursor's row, then stored as
        // writeRaw does, so that each row's piece is told in one change.
        std::array<char, kScreenColumns> bytes;
        std::size_t used = 0;
        // Room is what is left of the cursor's row, 2 at column 79. Once it is filled, putRun has
        // wrapped the cursor to column 1, so every later piece has a full row. The buffer
        // therefore cannot overflow.
        auto room = static_cast<std::size_t>(kScreenColumns + 1 - column_);
        forEachCp437(text, [&](std::uint8_t ch) {
            bytes[used++] = static_cast<char>(ch);
            if (used == room) {
                putRun(std::string_view(bytes.data(), used));
                used = 0;
                room = kScreenColumns;
            }
        });
        putRun(std::string_view(bytes.data(), used));
    } else {
        // Counts characters of code page 437, not UTF-8 bytes, since a line-drawing character
        // takes three bytes but one column.
        advance(cp437Length(text));
    }
}

void Console::writeRaw(std::string_view cp437) {
    if (picture_) {
        putRun(cp437);
    } else {
        advance(cp437.size());
    }
}

void Console::writeRepeated(std::uint8_t cp437, int count) {
    if (picture_) {
        std::array<char, kScreenColumns> row;
        row.fill(static_cast<char>(cp437));
        for (auto left = static_cast<std::size_t>(std::max(count, 0)); left > 0;) {
            // The column is read afresh on each pass because putRun has moved the cursor; after
            // the first piece it is 1 and n can be a full row.
            std::size_t n = std::min(left, static_cast<std::size_t>(kScreenColumns + 1 - column_));
            putRun(std::string_view(row.data(), n));
            left -= n;
        }
    } else {
        advance(static_cast<std::size_t>(std::max(count, 0)));
    }
}

void Console::writeChar(std::uint8_t cp437) {
    if (picture_) {
        const char ch = static_cast<char>(cp437);
        putRun(std::string_view(&ch, 1));
    } else {
        advance(1);
    }
}

void Console::writeInt(long long value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
    }
    writeRaw(digits);
}

void Console::writeReal(double value, int width, int decimals) {
    writeRaw(formatReal(value, width, decimals));
}

void Console::endLine() {
    column_ = 1;
    // On row 25 the cursor stays there and the picture moves up instead. Without a picture the row
    // is merely held at 25, as advance does.
    if (++row_ > kScreenRows) {
        if (picture_) scrollUp();
        row_ = kScreenRows;
    }
}

void Console::writeAt(int column, int row, int colour, std::string_view text) {
    moveCursor(column, row);
    setTextColour(colour);
    write(text);
}

void Console::lineAt(int column, int row, int colour, std::string_view text) {
    writeAt(column, row, colour, text);
    endLine();
}

void Console::putTyped(std::uint8_t ch) {
    if (picture_) screen_[row_ - 1][column_ - 1] = Cell{ch, attr_};
    const char text = static_cast<char>(ch);
    // Told before the cursor moves, so the position is that of the typed character, and a scroll
    // caused by column 80 is reported after it.
    tell(TextChange::Kind::typed, column_, row_, std::string_view(&text, 1));
    if (++column_ > kScreenColumns) endLine();
}

void Console::putRun(std::string_view cp437) {
    // A row's piece at a time: stored, told, and the cursor on past it.
    while (!cp437.empty()) {
        // Limiting n to the rest of the row keeps the cell pointer below inside that row's array.
        std::size_t n = std::min(cp437.size(), static_cast<std::size_t>(kScreenColumns + 1 - column_));
        Cell* cell = &screen_[row_ - 1][column_ - 1];
        const std::uint8_t attr = attr_;
        for (std::size_t k = 0; k < n; ++k) cell[k] = Cell{static_cast<std::uint8_t>(cp437[k]), attr};
        tell(TextChange::Kind::written, column_, row_, cp437.substr(0, n));
        cp437.remove_prefix(n);
        column_ += static_cast<int>(n);
        // The wrap happens as soon as column 80 is filled, not at the next character, so filling
        // row 25 to its end scrolls at once.
        if (column_ > kScreenColumns) endLine();
    }
}

void Console::tell(TextChange::Kind kind, int column, int row, std::string_view text) {
    TextChange change;
    change.kind = kind;
    change.column = column;
    change.row = row;
    change.text = text;
    change.attribute = attr_;
    device_->textChanged(change);
}

void Console::advance(std::size_t count) {
    // Each full row wraps to column 1 of the next; the bottom row scrolls.
    constexpr auto kColumns = static_cast<std::size_t>(kScreenColumns);
    // Counted from column 0 so that division gives the rows passed: 5 characters from column 79
    // make 78 + 5 = 83, which is one row down and column 4.
    std::size_t total = static_cast<std::size_t>(column_ - 1) + count;
    column_ = static_cast<int>(total % kColumns) + 1;
    row_ = static_cast<int>(
        std::min(static_cast<std::size_t>(kScreenRows), static_cast<std::size_t>(row_) + total / kColumns));
}

void Console::scrollUp() {
    for (int r = 0; r + 1 < kScreenRows; ++r) screen_[r] = screen_[r + 1];
    // The new bottom row takes the current attribute, so a background colour set at that moment
    // fills it.
    screen_[kScreenRows - 1].fill(Cell{' ', attr_});
    tell(TextChange::Kind::scrolled, 1, kScreenRows);
}

std::string Console::readLine(int maxLength) {
    std::string line;
    for (;;) {
        KeyPress key = nextKey(Read::line);
        if (key.extended) continue;
        if (key.code == kEnter) break;
        if (key.code == kBackspace) {
            // With nothing typed, Backspace does nothing, which protects the prompt in front of
            // the input.
            if (line.empty()) continue;
            line.pop_back();
            // A line that wrapped is followed back to column 80 of the row above. This also holds
            // after a scroll, since the earlier text moved up a row with it.
            if (column_ > 1) {
                --column_;
            } else if (row_ > 1) {
                --row_;
                column_ = kScreenColumns;
            }
            if (picture_) screen_[row_ - 1][column_ - 1] = Cell{' ', attr_};
            tell(TextChange::Kind::untyped, column_, row_);
            continue;
        }
        if (key.code < 32 || key.code == 127) continue;
        // Characters past the limit are dropped without echo, but Backspace and Enter still work.
        if (static_cast<int>(line.size()) >= maxLength) continue;
        line += static_cast<char>(key.code);
        putTyped(key.code);
    }
    endLine();
    return line;
}

std::optional<long> Console::readInt() {
    std::string line;
    std::size_t start = std::string::npos;
    // The search for a non-space also guarantees that word has at least one character, so word[0]
    // below is valid.
    while (start == std::string::npos) {
        line = readLine(255);
        start = line.find_first_not_of(' ');
    }
    std::size_t end = line.find(' ', start);
    std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t i = 0;
    if (word[0] == '+' || word[0] == '-') i = 1;
    // A sign with no digits after it is not a number.
    if (i == word.size()) return std::nullopt;
    long value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return std::nullopt;
        // Tested before the multiplication, so value can reach at most 1,000,000,009, which fits
        // even a 32-bit long.
        if (value > 100000000L) return std::nullopt;  // far outside any range the game asks for
        value = value * 10 + (word[i] - '0');
    }
    return word[0] == '-' ? -value : value;
}

std::uint8_t Console::readChar() {
    std::string line = readLine(255);
    return line.empty() ? kEnter : static_cast<std::uint8_t>(line[0]);
}

std::uint8_t Console::readKey() {
    // The second half of an extended key is handed out before the device is asked again: F1 gives
    // 0, then 59.
    if (pendingScan_) {
        std::uint8_t code = *pendingScan_;
        pendingScan_.reset();
        return code;
    }
    KeyPress key = nextKey(Read::key);
    if (key.extended) {
        pendingScan_ = key.code;
        return 0;
    }
    return key.code;
}

void Console::present() {
    if (picture_) device_->present(screen_, column_, row_);
}

KeyPress Console::nextKey(Read what) {
    // The device learns what kind of read is coming before it gets the picture, and the picture is
    // brought up to date before the wait for a key.
    device_->willRead(what);
    present();
    return device_->nextKey(what);
}

void Console::delay(int milliseconds) { pauseTold(milliseconds, false); }

void Console::holdMessage(int milliseconds) { pauseTold(milliseconds, true); }

void Console::pauseTold(int milliseconds, bool message) {
    // Presented before the check on the length, so a delay of 0 still shows what has been drawn so
    // far.
    present();
    if (milliseconds <= 0) return;
    TextChange change;
    change.kind = TextChange::Kind::paused;
    change.milliseconds = milliseconds;
    change.message = message;
    device_->textChanged(change);
    device_->pause(milliseconds);
}

void Console::tone(int hertz) { device_->setTone(hertz > 18 ? hertz : 0); }

void Console::silence() { device_->setTone(0); }

std::string Console::rowText(int row) const { return text(1, row, kScreenColumns); }

std::string Console::text(int column, int row, int length) const {
    std::string bytes;
    // The length is cut at column 80, but row and column must start inside the screen; they are
    // not checked here.
    for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
        bytes += static_cast<char>(screen_[row - 1][c - 1].ch);
    }
    return cp437ToUtf8(bytes);
}

}  // namespace nebula
