/*
 * Feeds bytes as a terminal would send them to KeyParser and compares the key presses that come
 * out. Whole inputs go through parse(), which feeds everything at once and then flushes; the other
 * tests hold a parser of their own to look at what it keeps between calls. Expected keys are built
 * with ext, key and fn, which differ in the flag that tells a scan code from a character.
 */
#include "terminal/key_parser.h"

#include <gtest/gtest.h>

namespace nebula {
namespace {

std::vector<KeyPress> parse(std::string_view bytes, bool utf8 = true) {
    KeyParser parser(utf8);
    std::vector<KeyPress> out;
    parser.feed(bytes, out);
    // Input that may be the start of a longer sequence stays pending after feed(); the flush ends
    // it, so that a lone Escape comes out as a key.
    parser.flushPending(out);
    return out;
}

KeyPress ext(int code) { return {static_cast<std::uint8_t>(code), true}; }
KeyPress key(int code) { return {static_cast<std::uint8_t>(code), false}; }
KeyPress fn(int n) { return {scan::f(n), true}; }

TEST(KeyParser, SequencesTerminalsSend) {
    struct Case {
        const char* bytes;
        std::vector<KeyPress> keys;
    };
    // Modifier parameters are ignored: 1;2P is still F1 and 15;5~ still F5. The numbers skip 16,
    // so 15~ is F5 and 17~ is F6. The bytes c3 b3 are U+00F3, which is 's' (0x73) with the top bit
    // set, hence Alt-S; c3 b1 gives Alt-Q the same way.
    const Case cases[] = {
        {"\x1bOP", {fn(1)}},
        {"\x1bOQ", {fn(2)}},
        {"\x1bOR", {fn(3)}},
        {"\x1bOS", {fn(4)}},
        {"\x1b[11~", {fn(1)}},
        {"\x1b[12~", {fn(2)}},
        {"\x1b[13~", {fn(3)}},
        {"\x1b[14~", {fn(4)}},
        {"\x1b[15~", {fn(5)}},
        {"\x1b[17~", {fn(6)}},
        {"\x1b[18~", {fn(7)}},
        {"\x1b[19~", {fn(8)}},
        {"\x1b[20~", {fn(9)}},
        {"\x1b[21~", {fn(10)}},
        {"\x1b[[A", {fn(1)}},
        {"\x1b[[E", {fn(5)}},
        {"\x1b[1;2P", {fn(1)}},
        {"\x1b[15;5~", {fn(5)}},
        {"\x1bO2S", {fn(4)}},
        {"\x1bs", {ext(scan::kAltS)}},
        {"\x1bq", {ext(scan::kAltQ)}},
        {"\x1bS", {ext(scan::kAltS)}},
        {"\xc3\xb3", {ext(scan::kAltS)}},
        {"\xc3\xb1", {ext(scan::kAltQ)}},
        {"\x1b[A", {ext(scan::kUp)}},
        {"A;\r", {key('A'), key(';'), key(kEnter)}},
        {"\n", {key(kEnter)}},
        {"\x7f\x08", {key(kBackspace), key(kBackspace)}},
        {"\x1b", {key(kEscape)}},
        {"\x1b\x1bOP", {key(kEscape), fn(1)}},
        {"\x10\x1f", {key(16), key(31)}},
        {"\xc3\xa9", {key(0x82)}},  // é
        {"\x1b[200~", {}},
        {"\xe2\x94\x80", {key(glyph::kHorizontal)}},  // ─
        {"\x80", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

// The terminal's answer to "where is the cursor" comes among the keys: a
// report of any row but the first is taken out, the last one's column
// kept; row 1 is xterm's F3 with a modifier.
TEST(KeyParser, CursorReportsAreNoKeys) {
    struct Case {
        const char* bytes;
        std::vector<KeyPress> keys;
        std::optional<int> column;
    };
    const Case cases[] = {
        {"\x1b[2;3R", {}, 3},
        {"a\x1b[2;2Rb", {key('a'), key('b')}, 2},
        {"\x1b[12;40R\x1b[2;3R", {}, 3},
        {"\x1b[1;2R", {fn(3)}, std::nullopt},
        {"\x1b[R", {fn(3)}, std::nullopt},
        {"\x1bO2R", {fn(3)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // One parser per case carries its state through the single-byte feeds. Nothing is flushed
        // here, so each key has to come out without that help.
        KeyParser parser;
        std::vector<KeyPress> out;
        // Split after every byte: a report may come in pieces.
        for (const char* p = c.bytes; *p != '\0'; ++p) parser.feed(std::string_view(p, 1), out);
        EXPECT_EQ(out, c.keys);
        EXPECT_EQ(parser.takeCursorReport(), c.column);
        EXPECT_EQ(parser.takeCursorReport(), std::nullopt) << "taken once";
    }
}

TEST(KeyParser, EightBitMetaInANonUtf8Locale) {
    EXPECT_EQ(parse("\xf3", false), std::vector<KeyPress>{ext(scan::kAltS)});
    EXPECT_EQ(parse("\xf1", false), std::vector<KeyPress>{ext(scan::kAltQ)});
}

TEST(KeyParser, SequenceSplitAcrossReadsWaitsForTheRest) {
    KeyParser parser;
    std::vector<KeyPress> out;
    // The pieces join to "\x1b[21~", which is F10, and the X behind it is a plain key.
    parser.feed("\x1b[2", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(parser.pending());
    parser.feed("1~X", out);
    EXPECT_EQ(out, (std::vector<KeyPress>{fn(10), key('X')}));
    EXPECT_FALSE(parser.pending());
}

TEST(KeyParser, ArbitraryBytesNeverHangOrCrash) {
    // Every byte pair and triple in the escape region parses to something
    // finite and leaves the parser able to read a plain key afterwards.
    for (int a = 0; a < 256; ++a) {
        for (int b : std::initializer_list<int>{0, 27, 'O', '[', '1', '~', 'P', 0x7f, 0xc3, 0xff}) {
            KeyParser parser;
            std::vector<KeyPress> out;
            // Built from three chars rather than a literal so that a zero byte counts as data.
            std::string bytes{static_cast<char>(27), static_cast<char>(a), static_cast<char>(b)};
            parser.feed(bytes, out);
            parser.flushPending(out);
            // Keys from the odd bytes are dropped, so the assertion sees only what comes out once
            // the Z is fed.
            out.clear();
            parser.feed("Z", out);
            parser.flushPending(out);
            ASSERT_FALSE(out.empty()) << a << " " << b;
        }
    }
}

}  // namespace
}  // namespace nebula
