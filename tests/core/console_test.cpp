#include "core/console.h"

#include <gtest/gtest.h>

#include "core/headless_device.h"

namespace nebula {
namespace {

TEST(ConsoleText, WritesAtCursorInCurrentColoursAndWraps) {
    HeadlessConsole con;
    con.setTextColour(kYellow);
    con.setBackground(kRed);
    con.moveCursor(78, 3);
    con.write("ABCD");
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
    for (int i = 0; i < 15; ++i) EXPECT_EQ(con.cell(i + 1, 1).ch, expected[i]) << i;
    con.writeChar(kCircle);
    EXPECT_EQ(con.text(16, 1, 1), "○");
    con.writeRaw("\x82");  // a code page 437 byte from a saved name
    EXPECT_EQ(con.cell(17, 1).ch, 0x82);
}

TEST(ConsoleText, EveryCodePage437CharacterComesBackFromItsUnicode) {
    for (int ch = 1; ch < 256; ++ch) {
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(ch))), ch) << ch;
    }
    EXPECT_EQ(unicodeToCp437(U'\u2603'), std::nullopt);  // a snowman has no code
    EXPECT_EQ(unicodeToCp437(U'\u0001'), std::nullopt);
    EXPECT_EQ(utf8ToCp437("A☃"), "A?");
}

TEST(ConsoleText, MoveOutsideTheScreenIsIgnored) {
    HeadlessConsole con;
    con.moveCursor(10, 5);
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
    con.endLine();
    EXPECT_EQ(con.text(1, 24, 6), "BOTTOM");
    EXPECT_NE(con.text(1, 1, 3), "TOP");
    EXPECT_EQ(con.cursorRow(), 25);
    EXPECT_EQ(con.cell(1, 25).background(), kBlue);
}

TEST(ConsoleText, ClearsUseTheCurrentBackground) {
    HeadlessConsole con;
    con.write("HELLO");
    con.setBackground(kMagenta);
    con.moveCursor(3, 1);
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
    EXPECT_EQ(con.readLine(4), "ABCD");
    EXPECT_EQ(con.text(5, 2, 6), "ABCD  ");
    EXPECT_EQ(con.cursorRow(), 3);
    EXPECT_EQ(con.cursorColumn(), 1);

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
    EXPECT_EQ(con.readChar(), kEnter);

    con.pressF(10);
    con.typeKeys("D");
    con.pressAltS();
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
    EXPECT_EQ(con.now(), 730);
}

}  // namespace
}  // namespace nebula
