// The painter of a terminal's screen: it knows what the terminal shows
// (each cell as the player sees it, the pen, where the cursor stands and
// whether it shows) and turns the console's cells into the bytes that
// bring the terminal to them, sending only the cells that changed, blank
// runs as erases where shorter. It only makes bytes; the device writes them.
#pragma once

#include <array>
#include <string>

#include "core/cell.h"
#include "core/palette.h"
#include "system/clock.h"
#include "terminal/glyph_choice.h"
#include "terminal/terminal_capabilities.h"

namespace nebula {

// What the terminal's entry cannot tell, from its surroundings.
struct PaintOptions {
    bool utf8 = false;  // the terminal shows UTF-8
    // The terminal cannot blink, and blinking cells show in the on half of
    // the blinker only.
    bool softBlink = false;
    // The game's own colours, sent as RGB where the terminal takes 256
    // colours or `trueColour` (any RGB); null, or a terminal of 8 or 16
    // colours, keeps the terminal's own.
    const Palette* palette = nullptr;
    bool trueColour = false;
    // Erases fill with the background we set where the entry says so
    // (bce); false where they may not (GNU screen fills them with its own
    // default whatever its TERM claims): blanks are written then.
    bool trustErase = true;
};

class TerminalPainter {
public:
    TerminalPainter(const Terminfo& terminfo, const PaintOptions& options, const Blinker& blinker);

    // The terminal's size in rows and columns.
    void setSize(int rows, int columns);
    bool largeEnough() const { return columns_ >= kScreenColumns && rows_ >= kScreenRows - 1; }

    // Each returns the bytes to write, valid until the next call.
    // The full-screen mode, the line drawing, no cursor.
    const std::string& enter();
    // The screen cleared; the next frame paints only what differs from it.
    const std::string& clear();
    // The size the game needs in place of the picture.
    const std::string& tooSmallNotice();
    // The frame that shows `cells`; while a line is read the cursor shows
    // at (cursorColumn, cursorRow), 1-based.
    const std::string& paint(const Screen& cells, bool lineRead, int cursorColumn, int cursorRow);
    const std::string& hideCursor();

    // The terminal draws the ambiguous-width characters (boxes, shades,
    // blocks) two columns wide: their narrow forms from now on, reverse
    // blanks and ASCII. Not the line-drawing set: such terminals (xterm's
    // -cjk_width, screen's cjkwidth) draw it two columns wide too.
    void useNarrowForms();

    // The terminal was given back: nothing it shows is known any more.
    void forget();
    bool cursorShown() const { return cursorShown_; }
    // Some cell of `cells` blinks and is blinked by us.
    bool blinksItself(const Screen& cells) const;

private:
    struct Pen {
        bool known = false;
        unsigned modes = 0;
        int fg = -1;  // terminal colour number, -1 when not known
        int bg = -1;
    };

    struct Look {
        unsigned modes;
        int fg;
        int bg;
        const GlyphChoice* glyph;
    };

    void emit(const std::string& cap) { Terminfo::append(frame_, cap); }
    Cell visible(const Cell& cell) const;
    // Writing the last cell of the screen would scroll it: automatic
    // margins without the wait at the edge, on a screen no larger than ours.
    bool lastCellScrolls() const;
    int colour(int pc) const;
    void moveTo(int y, int x);
    bool writeUpTo(int y, int x, std::size_t moveBytes);
    Look lookOf(const Cell& cell) const;
    void setPen(unsigned modes, int fg, int bg);
    void appendColour(const std::string& cap, int terminalColour, bool foreground);
    void setBlankPen(int bg);
    void showCursor(bool show);
    void paintCell(int y, int x, const Cell& cell);
    void paintBlanks(int y, std::array<Cell, kScreenColumns>& row,
                     const std::array<Cell, kScreenColumns>& want, int& x);

    const Terminfo& terminfo_;
    const TerminalCapabilities& caps_;
    const Blinker& blinker_;
    bool hasColour_ = false;
    bool bigPalette_ = false;  // 16 foreground colours of their own
    bool softBlink_ = false;   // the terminal cannot blink: we blink ourselves
    bool canErase_ = false;    // erases fill with our background: runs of blanks may go out so
    // Bright colours of an 8-colour terminal as the aixterm escapes (ESC [ 9x m)
    // where the blocks show them: its ANSI colours take them.
    bool aixtermBright_ = false;
    GlyphAbilities abilities_;
    // Our RGB in place of the terminal's sixteen, or null; any RGB where
    // `trueColour_`, else the nearest of the 256.
    const Palette* palette_ = nullptr;
    bool trueColour_ = false;
    std::array<GlyphChoice, 256> glyphs_{};

    int rows_ = 0;
    int columns_ = 0;
    // What the terminal shows: each cell as it looks (see visible()).
    Screen shown_{};
    bool shownValid_ = false;
    int shownOffset_ = -1;
    int cursorY_ = -1;  // where the terminal's cursor is (0-based), -1 unknown
    int cursorX_ = -1;
    bool cursorShown_ = true;
    // cnorm may also set how the cursor looks (xterm's turns its blink off
    // first): that is said once after the terminal is taken, and from then
    // on only the part that shows it, where cnorm ends with that.
    std::string showAgain_;
    bool cursorLookSet_ = false;
    Pen pen_;
    std::string frame_;
};

}  // namespace nebula
