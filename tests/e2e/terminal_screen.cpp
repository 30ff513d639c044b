/*
 * Turns a byte stream into a picture that tests can query, by way of libvterm. Bytes given to
 * feed() change the emulator's state, and the cell, text and cursor readers look that state up
 * afresh on each call. While feed() runs, callbacks write cursor visibility and the terminal's
 * replies straight into members, so the object must stay at one address. Columns and rows count
 * from 1 here but from 0 in libvterm.
 */
#include "e2e/terminal_screen.h"

#include <vterm.h>

#include <utility>

#include "core/cp437.h"

namespace nebula::e2e {

namespace {

// The default test comes first because libvterm marks a default colour with a flag beside its
// type, so it would also pass as indexed or RGB.
int colourIndex(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -2;
}

long rgbOf(const VTermColor& c) {
    if (!VTERM_COLOR_IS_RGB(&c)) return -1;
    return (static_cast<long>(c.rgb.red) << 16) | (c.rgb.green << 8) | c.rgb.blue;
}

int onTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
    return 1;
}

}  // namespace

int utf8Length(std::string_view text) {
    int n = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx): "─N" is four bytes but gives
    // 2.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

int ansiIndexOf(int pcColour) {
    // PC colours hold blue in bit 0 and red in bit 2, ANSI the reverse; bit 3 (bright) carries
    // over. Yellow 14 becomes ansi[6] + 8 = 11.
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi[pcColour & 7] + (pcColour & 8);
}

TerminalScreen::TerminalScreen(int columns, int rows) : columns_(columns), rows_(rows) {
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // Static because libvterm keeps the pointer, not a copy.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = onTermProp;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, &cursorVisible_);
    vterm_output_set_callback(
        vt_,
        [](const char* s, std::size_t len, void* user) { static_cast<std::string*>(user)->append(s, len); },
        &answers_);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void TerminalScreen::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
}

ScreenCell TerminalScreen::cell(int column, int row) const {
    VTermScreenCell c{};
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(screen_, pos, &c);
    ScreenCell out;
    // A cell never written to reads as a space, so row texts keep their columns.
    if (c.chars[0] == 0) {
        out.ch.assign(1, ' ');
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            appendUtf8(out.ch, static_cast<char32_t>(c.chars[i]));
    }
    out.fg = colourIndex(c.fg, true);
    out.fgRgb = rgbOf(c.fg);
    out.bgRgb = rgbOf(c.bg);
    out.bg = colourIndex(c.bg, false);
    out.blink = c.attrs.blink;
    out.bold = c.attrs.bold;
    out.reverse = c.attrs.reverse;
    if (c.attrs.reverse) {
        std::swap(out.fg, out.bg);
        std::swap(out.fgRgb, out.bgRgb);
    }
    return out;
}

std::string TerminalScreen::textAt(int column, int row, int length) const {
    std::string text;
    // Stops at the right edge: 10 cells from column 78 of 80 give three.
    for (int c = column; c < column + length && c <= columns_; ++c) text += cell(c, row).ch;
    return text;
}

std::string TerminalScreen::textAt(int column, int row, std::string_view expected) const {
    return textAt(column, row, utf8Length(expected));
}

std::string TerminalScreen::rowText(int row) const {
    std::string text;
    for (int c = 1; c <= columns_; ++c) text += cell(c, row).ch;
    return text;
}

std::string TerminalScreen::screenText() const {
    std::string text;
    for (int r = 1; r <= rows_; ++r) text += rowText(r) + "\n";
    return text;
}

// Rows are joined by newlines, so text that wraps onto the next row is not found.
bool TerminalScreen::screenHas(std::string_view text) const {
    return screenText().find(text) != std::string::npos;
}

int TerminalScreen::cursorColumn() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

int TerminalScreen::cursorRow() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

}  // namespace nebula::e2e
