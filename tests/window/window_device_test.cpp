// The window device on SDL's dummy video driver (no display at all): a known screen drawn
// and read back from the renderer, dot by dot against the font and the PC
// palette; the blink; the cursor; the keys as the window delivers them.
#include "window/window_device.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>

#include "core/console.h"
#include "window/pc_font.h"
#include "window/picture_check.h"

namespace nebula::window_test {
namespace {

// One watcher a process.
SignalWatcher& signals() {
    // Built on the first call and kept until the process ends, so devices made one after another
    // by different tests all get the same watcher.
    static SignalWatcher watcher;
    return watcher;
}

// Gives a test a device and a console that draws through it. Derived fixtures change the options
// in their constructors, which googletest runs before SetUp, so the device is built with their
// values.
class OffscreenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables must be set before the device is made, as SDL reads them when it starts
        // its video and makes its renderer. The last argument, 1, replaces whatever the tester's
        // shell had set.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        WindowOptions options;
        options.squarePixels = squarePixels;
        options.scale = 1;
        options.palette = palette;
        device.emplace(options, signals(), clock, nullptr);
        console.emplace(*device);
    }
    void TearDown() override {
        // The console was built on the device, so it goes first.
        console.reset();
        device.reset();
    }
    bool squarePixels = true;
    const Palette* palette = &kPcPalette;
    // Declared ahead of the device that is given it, so it is destroyed after the device even if
    // TearDown does not run.
    GameClock clock;
    std::optional<WindowDevice> device;
    std::optional<Console> console;
};

TEST(PcFont, GlyphsAreThoseOfTheNineDotFont) {
    const GlyphSet& g = pcGlyphs();
    auto dots = [](const Glyph& glyph) {
        int n = 0;
        for (int y = 0; y < kGlyphHeight; ++y)
            for (int x = 0; x < kGlyphWidth; ++x) n += glyphDot(glyph, x, y);
        return n;
    };
    // 9 x 16 = 144 dots, not one left dark.
    EXPECT_EQ(dots(g[glyph::kBlock]), kGlyphWidth * kGlyphHeight) << "█ fills the cell";
    for (int blank : {0, 32, 255}) EXPECT_EQ(dots(g[static_cast<std::size_t>(blank)]), 0) << blank;
    // Line drawing reaches into the ninth column, so rules join up; the
    // shades and letters leave it empty, as the VGA does.
    bool fullRow = false;
    // A row holds its nine dots in the low nine bits, so 0x1FF is a row lit from edge to edge. One
    // such row is enough, whichever line the rule is on.
    for (int y = 0; y < kGlyphHeight; ++y)
        fullRow |= g[glyph::kHorizontal][static_cast<std::size_t>(y)] == 0x1FF;
    EXPECT_TRUE(fullRow) << "─ runs through all nine columns";
    // Column 8, counted from 0, is the ninth. The int{} makes the list one type, which the loop
    // over a braced list needs.
    for (int code : {int{glyph::kShade}, int{'A'}, int{'M'}, int{'W'}}) {
        for (int y = 0; y < kGlyphHeight; ++y)
            EXPECT_FALSE(glyphDot(g[static_cast<std::size_t>(code)], 8, y)) << code;
    }
    // With the ninth column empty, half of the other eight is 72 - 8 = 64 dots. The margin accepts
    // 56 to 72.
    EXPECT_NEAR(dots(g[glyph::kShade]), kGlyphWidth * kGlyphHeight / 2 - kGlyphHeight / 2, 8) << "▒ is half";
    EXPECT_GT(dots(g['A']), 10);
    EXPECT_NE(g['A'], g['a']);
    EXPECT_GT(dots(g[glyph::kCircle]), 6) << "9 is a circle, not a tab";
    EXPECT_NE(g[glyph::kCircle], g['o']);
}

TEST_F(OffscreenWindow, CellsShowTheirGlyphInTheirColours) {
    Console& con = *console;
    // The background is state of the console and holds for the writes that follow, so each call
    // has to come before the writes it colours.
    con.setBackground(kBlue);
    con.writeAt(1, 1, kYellow, "A");
    con.setBackground(kCyan);
    con.writeAt(10, 5, kBrown, "X");
    con.setBackground(kBrown);
    con.writeAt(11, 5, kDarkGrey, "\u2592");  // ▒
    con.setBackground(kBlack);
    // Two characters from one string: the circle lands in column 40 and the line in column 41, and
    // both are checked below.
    con.writeAt(40, 12, kLightGreen, "\u25CB─");
    con.writeAt(80, 24, kWhite, "█");  // not row 25: writing its last cell scrolls
    con.writeAt(1, 25, kLightMagenta, "g");
    device->present(con.cells(), 1, 1);
    auto picture = device->readPicture();

    struct Expect {
        int column, row;
    };
    // Besides the written cells the list holds (2, 25) and (60, 20), which this test leaves alone,
    // so blank cells are compared too.
    for (Expect e :
         {Expect{1, 1}, {10, 5}, {11, 5}, {40, 12}, {41, 12}, {80, 24}, {1, 25}, {2, 25}, {60, 20}}) {
        EXPECT_EQ(cellDots(picture, e.column, e.row), expectedDots(con.cell(e.column, e.row), true, false))
            << "cell (" << e.column << ", " << e.row << ")";
    }
    // The PC's own levels: brown is dark orange, grey a third of white.
    auto dotAt = [&](int x, int y) { return picture[static_cast<std::size_t>(y) * kPictureWidth + x]; };
    // The colours here are written out as numbers, not taken from expectedDots, so a palette error
    // shared by the window and the expectation would still show. Dots count from 0 and cells from
    // 1: cell (10, 5) begins at x = 9 * 9 = 81, y = 4 * 16 = 64, and its ninth column is x = 89.
    EXPECT_EQ(dotAt(0, 0), 0x0000AAu) << "blue background at the top left";
    EXPECT_EQ(dotAt(9 * 9 + 8, 4 * 16), 0x00AAAAu) << "cyan background, ninth column of the X";
    EXPECT_EQ(dotAt(79 * 9 + 4, 23 * 16 + 8), 0xFFFFFFu) << "white block";
    bool brown = false;
    bool grey = false;
    for (std::uint32_t dot : cellDots(picture, 11, 5)) {
        brown |= dot == 0xAA5500u;
        grey |= dot == 0x555555u;
    }
    EXPECT_TRUE(brown && grey) << "▒ in dark grey on brown";
    // The cells above were a selection; this compares all 80 x 25.
    EXPECT_EQ(pictureDiff(picture, con.cells()), "");
}

class SafeWindow : public OffscreenWindow {
protected:
    // Only the pointer is set here; SetUp passes it on when it makes the device.
    SafeWindow() { palette = &kSafePalette; }
};

TEST_F(SafeWindow, TheChosenPaletteColoursTheCells) {
    Console& con = *console;
    const Colour sides[] = {kBlue, kGreen, kCyan, kRed, kDarkGrey, kBrown, kLightRed, kYellow};
    int column = 1;
    for (Colour c : sides) {
        // Each colour takes two columns: a space that shows only background, then a full block
        // that shows only foreground. Backgrounds have just the low three bits, so colour 14 is
        // tested as background 6 and as foreground 14.
        con.setBackground(c & 7);
        con.writeAt(column++, 3, kWhite, " ");
        con.setBackground(kBlack);
        con.writeAt(column++, 3, c, "█");
    }
    device->present(con.cells(), 1, 1);
    auto picture = device->readPicture();
    // Reads the pairs back in the order they were written, so both loops must advance the column
    // alike.
    column = 1;
    for (Colour c : sides) {
        const std::uint32_t background = kSafePalette[static_cast<std::size_t>(c & 7)];
        const std::uint32_t block = kSafePalette[static_cast<std::size_t>(c)];
        // If the two palettes agreed on a colour, the checks below would pass with the wrong
        // palette in use.
        ASSERT_NE(block, kPcPalette[static_cast<std::size_t>(c)]) << "colour " << c << " is the PC's";
        // One dot stands for the cell, since a space and a full block each have a single colour
        // throughout.
        EXPECT_EQ(cellDots(picture, column++, 3).front(), background) << "background " << (c & 7);
        EXPECT_EQ(cellDots(picture, column++, 3).front(), block) << "colour " << c;
    }
}

class TallWindow : public OffscreenWindow {
protected:
    TallWindow() { squarePixels = false; }
};

TEST_F(TallWindow, FourToThreeStillShowsEveryDot) {
    Console& con = *console;
    con.writeAt(1, 1, kWhite, "NEBULA │ ▒▓█ 0123456789");
    con.writeAt(30, 24, kLightRed, "─══PRESS ENTER══─");
    device->present(con.cells(), 1, 1);
    // 400 lines in 540 rows of pixels: each dot a line and a third tall,
    // its edges blended with the next.
    int width = 0;
    int height = 0;
    // Unlike readPicture, which gives the 720 x 400 dots, this gives the window's own pixels after
    // scaling.
    const auto shot = device->readWindow(width, height);
    ASSERT_EQ(height, kPictureWidth * 3 / 4);
    // The rectangle is the whole window because a 4 : 3 picture leaves no bars here. The count of
    // differing pixels is not checked, as blended edges are expected at 1.35 pixels a line.
    EXPECT_EQ(
        scaledPictureDiff(shot, width, height, {0, 0, width, height}, expectedPicture(con.cells(), true))
            .diff,
        "");
}

// Every glyph in every colour, on backgrounds that are never black, so that
// the picture's edges are where the black bars begin.
Screen everyGlyph() {
    Screen cells{};
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            // Runs from 1 to 7: never black, and below 8, where the PC's attribute byte has its
            // blink bit.
            const int background = 1 + row % 7;
            int foreground = (column + row) % 16;
            // Equal colours would hide the glyph. Row 0, column 1 would have 1 on 1 and gets 15
            // instead, which is never a background.
            if (foreground == background) foreground = 15;
            // The 2000 cells run through the 256 codes more than seven times: row 3, column 16 is
            // cell 256 and starts again at code 0.
            cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = {
                static_cast<std::uint8_t>((row * kScreenColumns + column) % 256),
                attribute::of(static_cast<Colour>(foreground), static_cast<Colour>(background))};
        }
    }
    return cells;
}

// At any size the picture takes the largest rectangle of its shape that
// fits, and stays sharp: every pixel shows its nearest dot, or a colour
// between two dots where their edge runs through it.
TEST(WindowSizes, ThePictureFillsTheWindowInItsShapeWithSharpEdges) {
    // This test has no fixture, so it chooses the drivers itself before its first device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    struct Case {
        int width, height;
        bool square;
        const char* what;
    };
    const Case cases[] = {
        {1200, 900, false, "4 : 3 filling a 4 : 3 window"},
        {1280, 1024, false, "4 : 3 on a 5 : 4 screen: the width filled"},
        {1920, 1080, false, "4 : 3 on a 16 : 9 screen: the height filled"},
        {1280, 1024, true, "square dots on a 5 : 4 screen"},
        {1920, 1080, true, "square dots on a 16 : 9 screen: 1920 x 1067"},
        {1000, 600, false, "a window dragged wider than tall"},
        {1440, 800, true, "square dots at twice their size: whole multiples"},
        {720, 540, false, "4 : 3 at its first size"},
    };
    const Screen cells = everyGlyph();
    // Computed once, because the dots before scaling do not depend on the window's size.
    const std::vector<std::uint32_t> dots = expectedPicture(cells, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowOptions options;
        options.squarePixels = c.square;
        options.width = c.width;
        options.height = c.height;
        GameClock clock;
        // Made anew for each size and destroyed at the end of the round, so one window exists at a
        // time.
        WindowDevice device(options, signals(), clock, nullptr);
        device.present(cells, 1, 1);
        int width = 0;
        int height = 0;
        const auto shot = device.readWindow(width, height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        // Where the picture is, as the bars show it.
        const PictureRect shown = nonBlackBounds(shot, width, height);
        // Written with decimals, since whole-number division would make both shapes 1. For 1280 x
        // 1024 the shape 4 / 3 gives 1280 x 960 with bars of 32 rows, and 1.8 gives 1280 x 711.
        const double shape = c.square ? 720.0 / 400 : 4.0 / 3;
        const PictureRect fits = fittingRect(width, height, shape);
        // One side must reach the window's edges, or the picture could be larger. A pixel is
        // allowed for rounding, as 1920 / 1.8 is 1066.67.
        EXPECT_TRUE(shown.width >= width - 1 || shown.height >= height - 1)
            << "the picture fills neither the width nor the height: " << shown.width << " x " << shown.height;
        EXPECT_NEAR(shown.width, fits.width, 1) << "width";
        EXPECT_NEAR(shown.height, fits.height, 1) << "height";
        EXPECT_NEAR(shown.left, fits.left, 1) << "centred across";
        EXPECT_NEAR(shown.top, fits.top, 1) << "centred down";
        // Compares against the computed rectangle, not the one found from the bars, so a shifted
        // picture cannot vouch for its own place.
        const ScaledDiff diff = scaledPictureDiff(shot, width, height, fits, dots);
        EXPECT_EQ(diff.diff, "");
        // Among these cases only 1440 x 800 gets here, with each dot exactly 2 x 2 pixels. No edge
        // then runs through a pixel, so no blending is accepted.
        if (fits.width % kPictureWidth == 0 && fits.height % kPictureHeight == 0) {
            EXPECT_EQ(diff.differing, 0) << "whole multiples: every pixel its dot's colour";
        }
    }
}

TEST_F(OffscreenWindow, BlinkingCellsBlinkTwiceASecondInEqualHalves) {
    Console& con = *console;
    // The same colour twice, blinking and steady, so the second cell shows that a change comes
    // from the blink and not from a redraw.
    con.writeAt(5, 5, blinking(kYellow), "B");
    con.writeAt(6, 5, kYellow, "S");
    device->present(con.cells(), 1, 1);
    const auto shown = expectedDots(con.cell(5, 5), true, false);
    const auto hidden = expectedDots(con.cell(5, 5), false, false);
    const auto steady = expectedDots(con.cell(6, 5), true, false);
    // Were the two halves alike, no sample could tell them apart.
    ASSERT_NE(shown, hidden);
    // Sample every 20 ms for 1.3 s; each change lies between two samples.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto msSinceStart = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    struct Change {
        double after, before;  // the samples around it
    };
    std::vector<Change> changes;
    std::optional<bool> last;
    double lastSample = 0;
    while (Clock::now() - start < std::chrono::milliseconds(1300)) {
        // Nothing calls present again in this loop, so the device has to change the blinking cells
        // by itself.
        device->pause(20);
        const double sampled = msSinceStart();
        auto picture = device->readPicture();
        auto dots = cellDots(picture, 5, 5);
        ASSERT_TRUE(dots == shown || dots == hidden) << "the blinking cell shows something else";
        ASSERT_EQ(cellDots(picture, 6, 5), steady) << "a steady cell never blinks";
        bool on = dots == shown;
        // The first sample has nothing to compare with and records no change.
        if (last && *last != on) changes.push_back({lastSample, sampled});
        last = on;
        lastSample = sampled;
    }
    ASSERT_GE(changes.size(), 2u) << "the cell should change at least twice in 1.3 s";
    for (std::size_t i = 1; i < changes.size(); ++i) {
        const Change& a = changes[i - 1];
        const Change& b = changes[i];
        // A change is known only to lie between two samples, so its time is taken as their
        // midpoint, wrong by up to half the gap. For changes within 240 to 260 and 490 to 510 ms,
        // the midpoints are 250 apart and the slack is (20 + 20) / 2 + 15 = 35. Only distances
        // between changes count, as the phase at the start is unknown.
        const double slack = (a.before - a.after + b.before - b.after) / 2 + 15;
        EXPECT_NEAR((b.after + b.before) / 2 - (a.after + a.before) / 2, Blinker::kHalfPeriodMs, slack)
            << "half " << i;
    }
}

TEST_F(OffscreenWindow, CursorBlinksAsAnUnderlineAtTheReadOnly) {
    Console& con = *console;
    con.writeAt(1, 3, kGreen, "NAME: ");
    // Column 7 is the one just after the six characters of the prompt.
    device->present(con.cells(), 7, 3);
    // Tells whether the underline appeared at least once in the given time, while checking that
    // every sample shows the cell either with it or without it.
    auto underlineSeen = [&](int forMs) {
        const auto start = std::chrono::steady_clock::now();
        bool seen = false;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(forMs)) {
            device->pause(25);
            auto picture = device->readPicture();
            auto dots = cellDots(picture, 7, 3);
            if (dots == expectedDots(con.cell(7, 3), true, true)) {
                seen = true;
            } else {
                // An ASSERT would not compile here: it returns without a value, and this lambda
                // returns a bool.
                EXPECT_EQ(dots, expectedDots(con.cell(7, 3), true, false));
            }
            EXPECT_EQ(pictureDiff(picture, con.cells(), PictureCursor{7, 3}), "");
        }
        return seen;
    };
    EXPECT_FALSE(underlineSeen(600)) << "no cursor while the game is not reading";
    // The screen is not presented again, so the cursor must appear through the device's own
    // redrawing.
    device->showCursor(true);
    EXPECT_TRUE(underlineSeen(1100)) << "a green underline on lines 13 and 14 of (7, 3)";
    device->showCursor(false);
}

// Keys as SDL delivers them: a key-down for each key, and for a key that
// types, the text too.
void pushKey(SDL_Keycode sym, Uint16 mod = KMOD_NONE, const char* text = nullptr,
             SDL_Scancode place = SDL_SCANCODE_UNKNOWN) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.sym = sym;
    down.key.keysym.scancode = place;
    down.key.keysym.mod = mod;
    down.key.state = SDL_PRESSED;
    // SDL copies the event into its queue, so a local is enough. The order matters: key-down, then
    // its text, then key-up.
    SDL_PushEvent(&down);
    if (text != nullptr) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        SDL_strlcpy(typed.text.text, text, sizeof typed.text.text);
        SDL_PushEvent(&typed);
    }
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    SDL_PushEvent(&up);
}

TEST_F(OffscreenWindow, KeysComeAsThePcGivesThem) {
    Console& con = *console;
    // A key without a character is read as two values, 0 and then its scan code: F1 gives 0, 59.
    pushKey(SDLK_F1);
    pushKey(SDLK_F10);
    pushKey(SDLK_s, KMOD_LALT, "s");  // Alt-S: its text is not a key
    // The right Alt alone counts as Alt and gives 0, 16; with KMOD_MODE, as further down, the same
    // key types its text.
    pushKey(SDLK_q, KMOD_RALT, "q");
    pushKey(SDLK_a, KMOD_LSHIFT, "A");
    pushKey(SDLK_a, KMOD_NONE, "a");
    pushKey(SDLK_SEMICOLON, KMOD_NONE, ";");
    pushKey(SDLK_RETURN);
    pushKey(SDLK_BACKSPACE);
    pushKey(SDLK_e, KMOD_NONE, "\u00e9");         // é, code page 437's 130
    pushKey(SDLK_q, KMOD_MODE | KMOD_RALT, "@");  // AltGr types a character
    pushKey(SDLK_p, KMOD_LCTRL);                  // Ctrl-P, the other Alt-Q
    // Twelve presses give sixteen values, since F1, F10, Alt-S and Alt-Q give two each. The last
    // 16 has no 0 before it: it is the control character of P, the sixteenth letter.
    const std::vector<int> expected = {0, 59, 0, 68, 0, 31, 0, 16, 'A', 'a', ';', 13, 8, 130, '@', 16};
    std::vector<int> got;
    for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(con.readKey());
    EXPECT_EQ(got, expected);

    // F11 and Alt-Enter switch to full screen and back, and are no keys.
    EXPECT_FALSE(device->fullScreen());
    pushKey(SDLK_F11);
    pushKey(SDLK_RETURN, KMOD_LALT, "\r");
    pushKey(SDLK_F11);
    // The plain Enter comes last so that the read has a key to return after passing the three
    // switches. Had Alt-Enter's text counted as a key, it would have been read in its place.
    pushKey(SDLK_RETURN);
    EXPECT_EQ(con.readKey(), 13);
    EXPECT_TRUE(device->fullScreen()) << "three switches";
}

TEST_F(OffscreenWindow, ClosingTheWindowEndsTheGameWithStatusZero) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // Caught by hand and not with EXPECT_THROW, because the status it carries is checked too.
    try {
        console->readKey();
        FAIL() << "the read should end";
    } catch (const InputClosed& closed) {
        EXPECT_EQ(closed.status, 0);
    }
    // Also in the middle of a delay.
    SDL_PushEvent(&quit);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(console->delay(5000), InputClosed);
    // The delay was to last five seconds, so ending within one shows that closing interrupts it
    // and is not just noticed afterwards.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace nebula::window_test
