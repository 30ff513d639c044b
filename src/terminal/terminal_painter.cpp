#include "terminal/terminal_painter.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace nebula {

namespace {

// PC colour number (low three bits) to the ANSI colour number of setaf.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum Mode : unsigned { kBold = 1, kBlinkMode = 2, kReverse = 4, kLineDrawing = 8 };

}  // namespace

TerminalPainter::TerminalPainter(const Terminfo& terminfo, const PaintOptions& options,
                                 const Blinker& blinker)
    : terminfo_(terminfo), caps_(terminfo.caps()), blinker_(blinker), softBlink_(options.softBlink) {
    hasColour_ = caps_.colours >= 8 && !caps_.foreground.empty() && !caps_.background.empty();
    bigPalette_ = hasColour_ && caps_.colours >= 16;
    if (bigPalette_ && (caps_.colours >= 256 || options.trueColour)) {
        palette_ = options.palette;
        trueColour_ = options.trueColour;
    }
    canErase_ = hasColour_ && caps_.eraseInBackground && options.trustErase;
    aixtermBright_ = hasColour_ && !bigPalette_ && caps_.foreground == "\033[3%p1%dm";
    abilities_.utf8 = options.utf8;
    if (!caps_.lineDrawingOn.empty()) abilities_.lineDrawing = caps_.lineDrawingMap;
    abilities_.reverse = !caps_.reverse.empty();
    for (int ch = 0; ch < 256; ++ch) {
        glyphs_[static_cast<std::size_t>(ch)] = chooseGlyph(static_cast<std::uint8_t>(ch), abilities_);
    }
    // Where civis resets a mode (xterm's ESC [ ? 25 l), setting it again
    // shows the cursor; cnorm ends with that after its other settings.
    showAgain_ = caps_.cursorVisible;
    std::string show = caps_.cursorHidden;
    if (!show.empty() && show.back() == 'l') {
        show.back() = 'h';
        if (caps_.cursorVisible.size() > show.size() && caps_.cursorVisible.ends_with(show))
            showAgain_ = show;
    }
}

void TerminalPainter::setSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
}

const std::string& TerminalPainter::enter() {
    frame_.clear();
    emit(caps_.enterFullScreen);
    emit(caps_.enableLineDrawing);
    emit(caps_.cursorHidden);
    cursorShown_ = caps_.cursorHidden.empty();
    cursorLookSet_ = false;  // another program may have changed it meanwhile
    return frame_;
}

void TerminalPainter::useNarrowForms() {
    abilities_.utf8 = false;
    abilities_.lineDrawing.clear();
    for (int ch = 0; ch < 256; ++ch) {
        glyphs_[static_cast<std::size_t>(ch)] = chooseGlyph(static_cast<std::uint8_t>(ch), abilities_);
    }
    shownValid_ = false;
}

void TerminalPainter::forget() {
    pen_.known = false;
    shownValid_ = false;
    cursorShown_ = true;
    cursorY_ = cursorX_ = -1;
}

// Where the clear fills with the background we set (bce), or on a terminal
// without colours, the screen is then known to hold black blanks, and the
// next frame paints only what is not blank.
const std::string& TerminalPainter::clear() {
    frame_.clear();
    pen_.known = false;
    bool known = !hasColour_ || canErase_;
    setPen(0, -1, canErase_ ? colour(0) : -1);
    if (!caps_.clearScreen.empty()) {
        emit(caps_.clearScreen);
    } else {
        terminfo_.appendParam(frame_, caps_.cursorAddress, 0, 0);
        known = false;
    }
    cursorY_ = cursorX_ = -1;
    for (auto& row : shown_) row.fill(Cell{' ', 0x00});
    shownValid_ = known;
    shownOffset_ = -1;
    return frame_;
}

const std::string& TerminalPainter::tooSmallNotice() {
    std::string message = "NEBULA DOMINATION needs a terminal of at least 80 x 24; this one is " +
                          std::to_string(columns_) + " x " + std::to_string(rows_) + ".";
    message.resize(
        std::min<std::size_t>(message.size(), static_cast<std::size_t>(columns_ * std::max(rows_, 1))));
    frame_.clear();
    terminfo_.appendParam(frame_, caps_.cursorAddress, 0, 0);
    frame_ += message;
    cursorY_ = cursorX_ = -1;
    pen_.known = false;
    shownValid_ = false;
    return frame_;
}

const std::string& TerminalPainter::hideCursor() {
    frame_.clear();
    showCursor(false);
    return frame_;
}

const std::string& TerminalPainter::paint(const Screen& cells, bool lineRead, int cursorColumn,
                                          int cursorRow) {
    // On a 24-row terminal the bottom row shows only while it holds
    // something visible; the top row gives way to it then.
    int offset = 0;
    if (rows_ < kScreenRows) {
        for (const Cell& cell : cells[kScreenRows - 1]) {
            Cell seen = visible(cell);
            if (seen.ch != ' ' || seen.background() != 0) {
                offset = 1;
                break;
            }
        }
    }
    if (offset != shownOffset_ && shownOffset_ >= 0) shownValid_ = false;
    shownOffset_ = offset;
    int visibleRows = std::min(rows_, kScreenRows);
    frame_.clear();
    if (!lineRead) showCursor(false);
    std::array<Cell, kScreenColumns> want;
    for (int y = 0; y < visibleRows; ++y) {
        const auto& source = cells[static_cast<std::size_t>(y) + static_cast<std::size_t>(offset)];
        auto& row = shown_[static_cast<std::size_t>(y)];
        for (int x = 0; x < kScreenColumns; ++x) {
            want[static_cast<std::size_t>(x)] = visible(source[static_cast<std::size_t>(x)]);
        }
        for (int x = 0; x < kScreenColumns; ++x) {
            const Cell& cell = want[static_cast<std::size_t>(x)];
            Cell& before = row[static_cast<std::size_t>(x)];
            if (shownValid_ && before == cell) continue;
            if (cell.ch == ' ') {
                paintBlanks(y, row, want, x);
                continue;
            }
            if (lastCellScrolls() && y == rows_ - 1 && x == columns_ - 1) continue;
            paintCell(y, x, cell);
            before = cell;
        }
    }
    shownValid_ = true;
    // The cursor stands where the next character goes only while it shows.
    if (lineRead) {
        int y = cursorRow - 1 - offset;
        int x = std::min(cursorColumn, kScreenColumns) - 1;
        if (y >= 0 && y < visibleRows) moveTo(y, x);
        showCursor(true);
    }
    return frame_;
}

bool TerminalPainter::blinksItself(const Screen& cells) const {
    if (!softBlink_) return false;
    for (const auto& row : cells) {
        for (const Cell& cell : row) {
            if (cell.blinking() && visible(cell).ch != ' ') return true;
        }
    }
    return false;
}

bool TerminalPainter::lastCellScrolls() const {
    return caps_.autoMargin && !caps_.newlineGlitch && rows_ <= kScreenRows && columns_ <= kScreenColumns;
}

int TerminalPainter::colour(int pc) const { return caps_.pcColourOrder ? pc : kAnsiColour[pc]; }

void TerminalPainter::showCursor(bool show) {
    if (show == cursorShown_) return;
    const std::string& cap = show ? caps_.cursorVisible : caps_.cursorHidden;
    if (cap.empty()) return;
    if (show && cursorLookSet_) {
        emit(showAgain_);
    } else {
        emit(cap);
        cursorLookSet_ = cursorLookSet_ || show;
    }
    cursorShown_ = show;
}

void TerminalPainter::moveTo(int y, int x) {
    if (y == cursorY_ && x == cursorX_) return;
    std::string move;
    if (y == cursorY_ && !caps_.columnAddress.empty()) {
        terminfo_.appendParam(move, caps_.columnAddress, x);
    } else {
        terminfo_.appendParam(move, caps_.cursorAddress, y, x);
    }
    if (y == cursorY_ && cursorX_ >= 0 && cursorX_ < x && writeUpTo(y, x, move.size())) return;
    // Some terminals garble a move made with attributes on.
    if (!caps_.moveInModes && pen_.modes != 0) setPen(0, pen_.fg, pen_.bg);
    frame_ += move;
    cursorY_ = y;
    cursorX_ = x;
}

// Forward along the row, the cells between the cursor and x written again
// as the terminal shows them may be shorter than the move: where the pen
// writes each of them as it is, and they take fewer than `moveBytes`.
bool TerminalPainter::writeUpTo(int y, int x, std::size_t moveBytes) {
    if (!pen_.known) return false;
    std::string again;
    const auto& row = shown_[static_cast<std::size_t>(y)];
    for (int k = cursorX_; k < x; ++k) {
        const Cell& cell = row[static_cast<std::size_t>(k)];
        if (cell.ch == ' ') {
            // A blank is its background; in reverse it would be a block.
            if (!hasColour_ || pen_.bg != colour(cell.background()) || (pen_.modes & kReverse)) return false;
            again += ' ';
        } else {
            const Look look = lookOf(cell);
            if (pen_.modes != look.modes || (hasColour_ && (pen_.fg != look.fg || pen_.bg != look.bg)))
                return false;
            again += look.glyph->text;
        }
        if (again.size() >= moveBytes) return false;
    }
    frame_ += again;
    cursorX_ = x;
    return true;
}

// Brings the terminal's attributes to the given ones, sending only what
// changes: an attribute that goes off needs a reset first, colours that stay
// are not sent again.
void TerminalPainter::setPen(unsigned modes, int fg, int bg) {
    if (pen_.known && pen_.modes == modes && (fg < 0 || pen_.fg == fg) && pen_.bg == bg) return;
    if (!pen_.known) {
        emit(caps_.resetModes);
        emit(caps_.lineDrawingOff);
        pen_ = {true, 0, -1, -1};
    }
    const unsigned visual = kBold | kBlinkMode | kReverse;
    if ((pen_.modes & visual & ~modes) != 0) {
        emit(caps_.resetModes);  // may reset the colours and the line drawing too
        if (pen_.modes & kLineDrawing) emit(caps_.lineDrawingOff);
        pen_ = {true, 0, -1, -1};
    }
    if ((pen_.modes & kLineDrawing) && !(modes & kLineDrawing)) emit(caps_.lineDrawingOff);
    const unsigned on = modes & ~pen_.modes;
    if (on & kBold) emit(caps_.bold);
    if (on & kBlinkMode) emit(caps_.blink);
    if (on & kReverse) emit(caps_.reverse);
    if (on & kLineDrawing) emit(caps_.lineDrawingOn);
    if (fg >= 0 && fg != pen_.fg) appendColour(caps_.foreground, fg, true);
    if (bg >= 0 && bg != pen_.bg) appendColour(caps_.background, bg, false);
    pen_ = {true, modes, fg >= 0 ? fg : pen_.fg, bg};
}

// The escape that sets a colour: the terminal's own colour number, or with
// a palette of ours that colour's RGB, exactly in true colour, else the
// nearest of the 256 that the sixteen of a theme do not touch.
void TerminalPainter::appendColour(const std::string& cap, int terminalColour, bool foreground) {
    if (palette_ == nullptr) {
        if (terminalColour >= 8 && !bigPalette_) {
            frame_ += (foreground ? "\033[9" : "\033[10") + std::to_string(terminalColour - 8) + "m";
        } else {
            terminfo_.appendParam(frame_, cap, terminalColour);
        }
        return;
    }
    const int pc =
        caps_.pcColourOrder ? terminalColour : kAnsiColour[terminalColour & 7] | (terminalColour & 8);
    const std::uint32_t rgb = (*palette_)[static_cast<std::size_t>(pc & 15)];
    const int r = static_cast<int>(rgb >> 16) & 255;
    const int g = static_cast<int>(rgb >> 8) & 255;
    const int b = static_cast<int>(rgb) & 255;
    if (trueColour_) {
        frame_ += "\033[" + std::string(foreground ? "38" : "48") + ";2;" + std::to_string(r) + ";" +
                  std::to_string(g) + ";" + std::to_string(b) + "m";
        return;
    }
    // The 6 x 6 x 6 cube (16..231) and the 24 greys (232..255).
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    auto nearestLevel = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
        }
        return best;
    };
    auto distance = [&](int cr, int cg, int cb) {
        return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
    };
    const int ri = nearestLevel(r);
    const int gi = nearestLevel(g);
    const int bi = nearestLevel(b);
    int index = 16 + 36 * ri + 6 * gi + bi;
    int best = distance(kLevels[ri], kLevels[gi], kLevels[bi]);
    const int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int greyLevel = 8 + 10 * grey;
    if (distance(greyLevel, greyLevel, greyLevel) < best) index = 232 + grey;
    terminfo_.appendParam(frame_, cap, index);
}

// A cell as the player sees it. Text in its own background colour shows
// nothing on a PC (the standings panel hides rows so): it is a blank, and
// a blank is only its background and blink, whatever its text colour.
// Where we blink ourselves, a blinking cell is a blank in its off half.
Cell TerminalPainter::visible(const Cell& cell) const {
    std::uint8_t ch = cell.ch;
    if (ch == glyph::kNone || ch == glyph::kNoBreakSpace) ch = ' ';
    if (cell.foreground() == cell.background()) ch = ' ';
    if (cell.blinking() && softBlink_ && !blinker_.on()) ch = ' ';
    if (ch == ' ') return Cell{' ', static_cast<std::uint8_t>(cell.attr & 0xF0)};
    return Cell{ch, cell.attr};
}

// The pen for blanks: only the background counts, so the text colour and
// the bold, blink and line-drawing modes stay as they are.
void TerminalPainter::setBlankPen(int bg) {
    unsigned keep = pen_.known ? pen_.modes & (kBold | kBlinkMode | kLineDrawing) : 0;
    if (!hasColour_) {
        if (bg != 0) keep |= kReverse;
        setPen(keep, -1, -1);
        return;
    }
    setPen(keep, -1, colour(bg));
}

// How a visible (not blank) cell is written: its modes, colours (-1
// without colours) and glyph.
TerminalPainter::Look TerminalPainter::lookOf(const Cell& cell) const {
    int fg = cell.foreground();
    int bg = cell.background();
    Look look{0, -1, -1, &glyphs_[cell.ch]};
    if (cell.blinking() && !softBlink_) look.modes |= kBlinkMode;
    if (hasColour_) {
        // A bright block on 8 colours: bold would brighten it on some
        // terminals only (xterm), the aixterm colour on every one that has it.
        const bool brightBlock = aixtermBright_ && (fg & 8) && look.glyph->kind == GlyphChoice::reverseBlank;
        if (brightBlock) {
            look.fg = colour(fg & 7) + 8;
        } else if (!bigPalette_) {
            if (fg & 8) look.modes |= kBold;
            // Bright white on light grey: bold white on white reads as
            // nothing on most terminals.
            if ((fg & 7) == 7 && bg == 7) look.glyph = &glyphs_[' '];
        }
        if (!brightBlock) look.fg = colour(fg & 7) + (bigPalette_ ? (fg & 8) : 0);
        look.bg = colour(bg);
    } else if (bg != 0) {
        look.modes |= kReverse;
    }
    if (look.glyph->kind == GlyphChoice::lineDrawing) look.modes |= kLineDrawing;
    if (look.glyph->kind == GlyphChoice::reverseBlank) look.modes |= kReverse;
    return look;
}

// Writes one visible (not blank) cell into the frame: a cursor move unless
// the cursor is already there, the attributes that change, the character.
void TerminalPainter::paintCell(int y, int x, const Cell& cell) {
    const Look look = lookOf(cell);
    moveTo(y, x);
    setPen(look.modes, look.fg, look.bg);
    frame_ += look.glyph->text;
    // After the last column the cursor waits to wrap: treat it as unknown.
    cursorX_ = x + 1 < columns_ ? x + 1 : -1;
    if (cursorX_ < 0) cursorY_ = -1;
}

// Paints the run of blanks of one background that starts at a changed
// blank (x), up to the last changed cell in the run: as an erase to the end
// of the line, an erase of n characters or plain blanks, whichever is
// shortest. Leaves x on the last cell done.
void TerminalPainter::paintBlanks(int y, std::array<Cell, kScreenColumns>& row,
                                  const std::array<Cell, kScreenColumns>& want, int& x) {
    const int bg = want[static_cast<std::size_t>(x)].background();
    int end = x;
    int lastChanged = x;
    while (end + 1 < kScreenColumns) {
        const Cell& next = want[static_cast<std::size_t>(end) + 1];
        if (next.ch != ' ' || next.background() != bg) break;
        ++end;
        if (!shownValid_ || row[static_cast<std::size_t>(end)] != next) lastChanged = end;
    }
    const int n = lastChanged - x + 1;
    const bool toLineEnd = end == kScreenColumns - 1 && columns_ == kScreenColumns;
    moveTo(y, x);
    setBlankPen(bg);
    std::string erase;
    if (canErase_ && !caps_.eraseCharacters.empty()) terminfo_.appendParam(erase, caps_.eraseCharacters, n);
    if (canErase_ && toLineEnd && n > static_cast<int>(caps_.clearToEndOfLine.size())) {
        emit(caps_.clearToEndOfLine);
        lastChanged = end;
    } else if (canErase_ && !caps_.eraseCharacters.empty() && n > static_cast<int>(erase.size()) + 6) {
        frame_ += erase;
    } else {
        int count = n;
        if (lastCellScrolls() && y == rows_ - 1 && x + count >= columns_) count = columns_ - 1 - x;
        frame_.append(static_cast<std::size_t>(std::max(count, 0)), ' ');
        cursorX_ = x + count < columns_ ? x + count : -1;
        if (cursorX_ < 0) cursorY_ = -1;
    }
    for (int i = x; i <= lastChanged; ++i)
        row[static_cast<std::size_t>(i)] = want[static_cast<std::size_t>(i)];
    x = lastChanged;
}

}  // namespace nebula
