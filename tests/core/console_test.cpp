/*
 * Exercises the console through its headless device, which keeps the screen cells, a queue of
 * typed keys, a clock and the tones played. The text tests write and then read back cells and
 * cursor on a screen of 80 by 25, counted from 1. The keyboard tests queue all keys first and then
 * read, since a read with nothing left throws InputClosed. The last test runs the same steps on a
 * console with a picture and one without, and expects the same cursor, colours and time from both.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/headless_device.h"

namespace nebula {
namespace {

TEST(ConsoleText, WritesAtCursorInCurrentColoursAndWraps) {
    HeadlessConsole con;
    con.setTextColour(kYellow);
    con.setBackground(kRed);
    con.moveCursor(78, 3);
    con.write("ABCD");
    // Columns 78 to 80 take ABC, and D goes on at the start of the next row in the same colours.
    EXPECT_EQ(con.text(78, 3, 3), "ABC");
    EXPECT_EQ(con.text(1, 4, 1), "D");
    EXPECT_EQ(con.cell(1, 4).foreground(), kYellow);
    EXPECT_EQ(con.cell(1, 4).background(), kRed);
    EXPECT_EQ(con.cursorColumn(), 2);
    EXPECT_EQ(con.cursorRow(), 4);
}

TEST(ConsoleText, ColoursFollowThePcRules) {
    HeadlessConsole con;
    con.setTextColour(blinking(kYellow));
    con.setBackground(kYellow);  // only the low three bits count: brown
    con.write("X");
    const Cell& c = con.cell(1, 1);
    EXPECT_EQ(c.foreground(), kYellow);
    EXPECT_TRUE(c.blinking());
    EXPECT_EQ(c.background(), kBrown);
    // Blinking is part of the text colour, so setting a plain colour ends it.
    con.setTextColour(kWhite);
    con.write("Y");
    EXPECT_FALSE(con.cell(2, 1).blinking());
}

TEST(ConsoleText, BoxCharactersAreStoredAsCodePage437) {
    HeadlessConsole con;
    con.write("─═│█▒▓«»∙·▲▼┤┴├");
    using namespace glyph;
    const std::uint8_t expected[] = {
        kHorizontal,    kDoubleHorizontal, kRule,        kBlock, kShade, kDarkShade,
        kLeftGuillemet, kRightGuillemet,   kBullet,      kDot,   kUp,    kDown,
        kRuleLeftTee,   kBottomTee,        kRuleRightTee};
    // Each character takes one cell, however many UTF-8 bytes it had in the source text.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(con.cell(i + 1, 1).ch, expected[i]) << i;
    con.writeChar(kCircle);
    EXPECT_EQ(con.text(16, 1, 1), "○");
    // writeRaw stores the byte as it is; write would take it for UTF-8.
    con.writeRaw("\x82");  // a code page 437 byte from a saved name
    EXPECT_EQ(con.cell(17, 1).ch, 0x82);
}

TEST(ConsoleText, EveryCodePage437CharacterComesBackFromItsUnicode) {
    // Code 0 is left out. The low codes stand for their pictures, not for control characters,
    // which is why U+0001 below has no code although code 1 does come back.
    for (int ch = 1; ch < 256; ++ch) {
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(ch))), ch) << ch;
    }
    EXPECT_EQ(unicodeToCp437(U'\u2603'), std::nullopt);  // a snowman has no code
    EXPECT_EQ(unicodeToCp437(U'\u0001'), std::nullopt);
    // A character without a code becomes a single question mark, not one for each of its bytes.
    EXPECT_EQ(utf8ToCp437("A☃"), "A?");
}

TEST(ConsoleText, MoveOutsideTheScreenIsIgnored) {
    HeadlessConsole con;
    con.moveCursor(10, 5);
    // Each pair lies just outside one edge. The whole move is dropped, so the valid half of the
    // pair has no effect either.
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
        con.moveCursor(c, r);
        EXPECT_EQ(con.cursorColumn(), 10);
        EXPECT_EQ(con.cursorRow(), 5);
    }
}

TEST(ConsoleText, EndLineScrollsAtTheBottomRow) {
    HeadlessConsole con;
    con.moveCursor(1, 1);
    con.write("TOP");
    con.moveCursor(1, 25);
    con.write("BOTTOM");
    con.setBackground(kBlue);
    // Row 25 moves up to 24, the top row is lost, and the new bottom row is filled with the
    // background set at this moment, not the one BOTTOM was written in.
    con.endLine();
    EXPECT_EQ(con.text(1, 24, 6), "BOTTOM");
    EXPECT_NE(con.text(1, 1, 3), "TOP");
    EXPECT_EQ(con.cursorRow(), 25);
    EXPECT_EQ(con.cell(1, 25).background(), kBlue);
}

// A headless console that keeps what it tells its device of the text.
class TellingConsole : public HeadlessConsole {
public:
    // Each change becomes "kind@column,row:text" with the text in code page 437, so expected texts
    // have to be converted before comparing.
    void textChanged(const TextChange& change) override {
        told.push_back(std::to_string(static_cast<int>(change.kind)) + "@" + std::to_string(change.column) +
                       "," + std::to_string(change.row) + ":" + std::string(change.text));
    }
    std::vector<std::string> told;
};

TEST(ConsoleText, AWriteOverTheBottomRowsEndIsToldRowByRowAndScrolls) {
    // Each way of writing five characters from column 78 of the bottom row:
    // three there, the screen one row up, two at the start of the new row.
    struct Case {
        const char* what;
        // Takes the base class so that one case can hold any of the three ways of writing.
        std::function<void(Console&)> write;
        std::string first, rest;  // as the screen shows them, in UTF-8
    };
    const Case cases[] = {
        {"text", [](Console& c) { c.write("AB─═Z"); }, "AB─", "═Z"},
        {"raw code page 437", [](Console& c) { c.writeRaw("\xB0\xB1\xB2\xDB\xFA"); }, "░▒▓", "█·"},
        {"a repeated character", [](Console& c) { c.writeRepeated(glyph::kShade, 5); }, "▒▒▒", "▒▒"},
    };
    const int written = static_cast<int>(TextChange::Kind::written);
    const int scrolled = static_cast<int>(TextChange::Kind::scrolled);
    for (const Case& c : cases) {
        TellingConsole con;
        con.moveCursor(1, 25);
        con.write("LAST");
        con.setTextColour(kYellow);
        con.moveCursor(78, 25);
        c.write(con);
        // Text that was already on the bottom row goes up together with the part just written.
        EXPECT_EQ(con.text(1, 24, 4), "LAST") << c.what;
        EXPECT_EQ(con.text(78, 24, 3), c.first) << c.what;
        EXPECT_EQ(con.text(1, 25, 3), c.rest + " ") << c.what;
        EXPECT_EQ(con.cell(2, 25).foreground(), kYellow) << c.what;
        EXPECT_EQ(con.cursorColumn(), 3) << c.what;
        EXPECT_EQ(con.cursorRow(), 25) << c.what;
        // LAST, the part that fits, the scroll and the rest. Moving the cursor and changing colour
        // are not told. The scroll has to stand between the two parts, or a listener following
        // along would put the rest on the wrong row.
        ASSERT_EQ(con.told.size(), 4u) << c.what;
        EXPECT_EQ(con.told[1], std::to_string(written) + "@78,25:" + utf8ToCp437(c.first)) << c.what;
        EXPECT_EQ(con.told[2], std::to_string(scrolled) + "@1,25:") << c.what;
        EXPECT_EQ(con.told[3], std::to_string(written) + "@1,25:" + utf8ToCp437(c.rest)) << c.what;
    }
}

TEST(ConsoleText, ClearsUseTheCurrentBackground) {
    HeadlessConsole con;
    con.write("HELLO");
    con.setBackground(kMagenta);
    con.moveCursor(3, 1);
    // Clears from the cursor to column 80 and leaves the cursor in place; the two letters before
    // it keep their background. clearScreen below does send the cursor to the top left.
    con.clearToEndOfLine();
    EXPECT_EQ(con.text(1, 1, 5), "HE   ");
    EXPECT_EQ(con.cell(80, 1).background(), kMagenta);
    EXPECT_EQ(con.cell(2, 1).background(), kBlack);
    EXPECT_EQ(con.cursorColumn(), 3);
    con.setBackground(kGreen);
    con.clearScreen();
    EXPECT_EQ(con.cell(40, 20).background(), kGreen);
    EXPECT_EQ(con.cursorColumn(), 1);
    EXPECT_EQ(con.cursorRow(), 1);
}

TEST(ConsoleNumbers, IntegersAndRealsInTheirFields) {
    // Halves round away from zero: 0.125 gives 0.13 and 2.5 gives 3. 1.005 must give 1.01 although
    // the nearest double lies slightly below it, so plain printf rounding would fail here. The
    // width is a minimum: 100 needs six characters in a field of five and is not cut.
    struct Case {
        double value;
        int width, decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.125, 5, 2, " 0.13"},  {5.625, 5, 2, " 5.63"}, {10.0 / 3, 5, 2, " 3.33"},
        {21.375, 5, 2, "21.38"}, {100, 5, 2, "100.00"},  {2.5, 0, 0, "3"},
        {1.005, 0, 2, "1.01"},   {0, 5, 2, " 0.00"},     {-1.5, 6, 1, "  -1.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatReal(c.value, c.width, c.decimals), c.text) << c.value;

    HeadlessConsole con;
    con.writeInt(42, 4);
    con.writeInt(12345, 4);
    con.writeInt(-7, 0);
    // "  42", "12345" and "-7" stand side by side: the number too long for its field is written in
    // full.
    EXPECT_EQ(con.text(1, 1, 11), "  4212345-7");
}

TEST(ConsoleKeyboard, ReadLineEchoesTakesBackspaceAndKeepsMaxLength) {
    HeadlessConsole con;
    con.moveCursor(5, 2);
    con.typeKeys("ABX");
    con.pressKey({kBackspace, false});
    con.typeKeys("CDEFG");
    con.pressF(1);  // function keys do not type
    con.typeLine("");
    // The backspace removes X, then C and D fill the line to four characters, and E, F and G are
    // neither kept nor echoed.
    EXPECT_EQ(con.readLine(4), "ABCD");
    EXPECT_EQ(con.text(5, 2, 6), "ABCD  ");
    EXPECT_EQ(con.cursorRow(), 3);
    EXPECT_EQ(con.cursorColumn(), 1);

    // Leading blanks belong to the line; nothing is trimmed.
    con.typeLine("  LEAD");
    EXPECT_EQ(con.readLine(), "  LEAD");
    con.typeLine("");
    EXPECT_EQ(con.readLine(), "");
}

TEST(ConsoleKeyboard, ReadIntSkipsEmptyLinesAndRefusesWords) {
    HeadlessConsole con;
    con.typeLine("");
    con.typeLine("   ");
    con.typeLine("  42 and more");
    con.typeLine("-5");
    con.typeLine("4x");
    con.typeLine("ABC");
    con.typeLine("99999999999999999999");
    // The first call uses up three lines, since empty and blank ones are skipped. Reading stops at
    // the blank after 42, while "4x", a word and a number too large each use up their line and
    // give nullopt. The sixth call finds no line left.
    EXPECT_EQ(con.readInt(), 42);
    EXPECT_EQ(con.readInt(), -5);
    EXPECT_EQ(con.readInt(), std::nullopt);
    EXPECT_EQ(con.readInt(), std::nullopt);
    EXPECT_EQ(con.readInt(), std::nullopt);
    EXPECT_THROW(con.readInt(), InputClosed);
}

TEST(ConsoleKeyboard, ReadCharAndReadKey) {
    HeadlessConsole con;
    con.typeLine("YES");
    con.typeLine("");
    EXPECT_EQ(con.readChar(), 'Y');
    // The rest of YES was dropped with its line, so this call sees the empty line and returns
    // Enter instead of E.
    EXPECT_EQ(con.readChar(), kEnter);

    con.pressF(10);
    con.typeKeys("D");
    con.pressAltS();
    // A key without a character arrives as two reads, first 0 and then its scan code.
    EXPECT_EQ(con.readKey(), 0);
    EXPECT_EQ(con.readKey(), scan::kF10);
    EXPECT_EQ(con.readKey(), 'D');
    EXPECT_EQ(con.readKey(), 0);
    EXPECT_EQ(con.readKey(), scan::kAltS);
}

TEST(ConsoleSound, TonesAreRecordedWithTheirLengthsAndLowOnesAreSilent) {
    HeadlessConsole con;
    con.tone(500);
    con.delay(120);
    // A new tone ends the one still sounding, so the first lasts 120 ms and the second starts at
    // 120 with no silence between them.
    con.tone(1000);
    con.delay(600);
    con.silence();
    con.tone(18);
    con.delay(10);
    con.silence();
    ASSERT_EQ(con.tones().size(), 2u);
    EXPECT_EQ(con.tones()[0].hertz, 500);
    EXPECT_EQ(con.tones()[0].lengthMs, 120);
    EXPECT_EQ(con.tones()[1].startMs, 120);
    EXPECT_EQ(con.tones()[1].lengthMs, 600);
    // The 18 Hz tone is not recorded, but its delay still counts: 120 + 600 + 10 = 730.
    EXPECT_EQ(con.now(), 730);
}

// A headless device that wants no picture, as a check's device does.
class NoPictureDevice : public HeadlessDevice {
public:
    bool wantsPicture() const override { return false; }
};

TEST(ConsoleWithoutPicture, CursorAndColoursMoveAsOnAScreenAndNothingIsPresented) {
    HeadlessConsole shown;
    NoPictureDevice device;
    Console unseen(device);
    int presents = 0;
    // Counts only on the device without a picture; the other console may present as it likes.
    device.onPresent = [&] { ++presents; };
    struct Step {
        const char* what;
        std::function<void(Console&, HeadlessDevice&)> run;
    };
    const Step steps[] = {
        {"text that wraps",
         [](Console& c, HeadlessDevice&) {
             // Six letters fit in columns 75 to 80 and four wrap to row 4.
             c.moveCursor(75, 3);
             c.write("ABCDEFGHIJ");
         }},
        {"box characters", [](Console& c, HeadlessDevice&) { c.write("─═│█▒▓«»∙·▲▼┤┴├☃"); }},
        {"bytes that are not UTF-8", [](Console& c, HeadlessDevice&) { c.write("\x82\xE2\x94 N\xC3"); }},
        {"raw code page 437", [](Console& c, HeadlessDevice&) { c.writeRaw("\x82\xE2\x94"); }},
        {"one character",
         [](Console& c, HeadlessDevice&) {
             c.moveCursor(80, 7);
             c.writeChar(glyph::kBlock);
         }},
        {"numbers in their fields",
         [](Console& c, HeadlessDevice&) {
             c.writeInt(-12345, 9);
             c.writeReal(3.14159, 8, 3);
         }},
        {"exactly to the end of a row",
         [](Console& c, HeadlessDevice&) {
             // The tenth digit lands in column 80, with nothing left over for the next row.
             c.moveCursor(71, 10);
             c.write("0123456789");
         }},
        {"a text over several rows",
         [](Console& c, HeadlessDevice&) {
             // 242 characters: 76 finish row 1, 160 fill rows 2 and 3, and 6 stand on row 4.
             c.moveCursor(5, 1);
             c.writeRaw(std::string(3 * 80 + 2, 'y'));
         }},
        {"a character repeated past the bottom row",
         [](Console& c, HeadlessDevice&) {
             c.moveCursor(60, 23);
             c.writeRepeated(glyph::kShade, 150);
         }},
        {"a text past the bottom row",
         [](Console& c, HeadlessDevice&) {
             // 41 characters finish row 24 and 80 fill row 25; the other 179 need three scrolls
             // and end with 19 on the bottom row.
             c.moveCursor(40, 24);
             c.writeRaw(std::string(300, 'x'));
         }},
        {"colours",
         [](Console& c, HeadlessDevice&) {
             c.setTextColour(blinking(kYellow));
             c.setBackground(kRed);
         }},
        {"a line ended on the bottom row",
         [](Console& c, HeadlessDevice&) {
             c.moveCursor(10, 25);
             c.endLine();
         }},
        {"clears",
         [](Console& c, HeadlessDevice&) {
             c.clearToEndOfLine();
             c.lineAt(3, 4, kGreen, "Z");
             c.clearScreen();
         }},
        {"a typed line whose backspaces go back over the row's start",
         [](Console& c, HeadlessDevice& keys) {
             // A and B take columns 79 and 80 and C starts row 7, so the backspaces have to cross
             // back to row 6 before DE is typed.
             c.moveCursor(79, 6);
             keys.typeKeys("ABC");
             for (int i = 0; i < 3; ++i) keys.pressKey({kBackspace, false});
             keys.typeLine("DE");
             EXPECT_EQ(c.readLine(), "DE");
         }},
        {"a pause and a key",
         [](Console& c, HeadlessDevice& keys) {
             c.delay(5);
             keys.typeKeys("Q");
             EXPECT_EQ(c.readKey(), 'Q');
         }},
    };
    // The consoles are not reset between steps, so each step starts where the one before it ended,
    // and the first failing step is the one to look at.
    for (const Step& step : steps) {
        // A HeadlessConsole is console and device in one, so it is passed twice.
        step.run(shown, shown);
        step.run(unseen, device);
        EXPECT_EQ(unseen.cursorColumn(), shown.cursorColumn()) << step.what;
        EXPECT_EQ(unseen.cursorRow(), shown.cursorRow()) << step.what;
        EXPECT_EQ(unseen.attribute(), shown.attribute()) << step.what;
    }
    // Delays must pass on the clock even when nothing is shown.
    EXPECT_EQ(device.now(), shown.now());
    EXPECT_EQ(presents, 0);
}

}  // namespace
}  // namespace nebula
