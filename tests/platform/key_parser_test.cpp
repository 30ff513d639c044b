/*
 * Feeds byte strings to a key parser and compares the key presses that come out: whole sequences,
 * eight-bit bytes without UTF-8, a sequence cut between two reads, and arbitrary bytes after an
 * escape. Bytes go in through `feed`, which may hold back an unfinished sequence, and
 * `flushPending` then settles what is still held. A sequence cut between reads needs the same
 * parser for both, because the held bytes live in it.
 */
#include "platform/key_parser.h"

#include <gtest/gtest.h>

namespace nebula {
namespace {

// Without the flush a lone ESC would stay held, since it could still begin a sequence; with it the
// case "\x1b" yields key 27.
std::vector<KeyPress> parse(std::string_view bytes, bool utf8 = true) {
    KeyParser parser(utf8);
    std::vector<KeyPress> out;
    parser.feed(bytes, out);
    parser.flushPending(out);
    return out;
}

KeyPress ext(int code) { return {static_cast<std::uint8_t>(code), true}; }
KeyPress key(int code) { return {static_cast<std::uint8_t>(code), false}; }

TEST(KeyParser, SequencesTerminalsSend) {
    struct Case {
        const char* bytes;
        std::vector<KeyPress> keys;
    };
    // Several encodings share one code: ESC O P, ESC [ 1 1 ~ and ESC [ [ A give 59. A modifier is
    // dropped, so ESC [ 1 5 ; 5 ~ gives 63, like ESC [ 1 5 ~.
    const Case cases[] = {
        {"\x1bOP", {ext(59)}},
        {"\x1bOQ", {ext(60)}},
        {"\x1bOR", {ext(61)}},
        {"\x1bOS", {ext(62)}},
        {"\x1b[11~", {ext(59)}},
        {"\x1b[12~", {ext(60)}},
        {"\x1b[13~", {ext(61)}},
        {"\x1b[14~", {ext(62)}},
        {"\x1b[15~", {ext(63)}},
        {"\x1b[17~", {ext(64)}},
        {"\x1b[18~", {ext(65)}},
        {"\x1b[19~", {ext(66)}},
        {"\x1b[20~", {ext(67)}},
        {"\x1b[21~", {ext(68)}},
        {"\x1b[[A", {ext(59)}},
        {"\x1b[[E", {ext(63)}},
        {"\x1b[1;2P", {ext(59)}},
        {"\x1b[15;5~", {ext(63)}},
        {"\x1bO2S", {ext(62)}},
        {"\x1bs", {ext(31)}},
        {"\x1bq", {ext(16)}},
        {"\x1bS", {ext(31)}},
        {"\xc3\xb3", {ext(31)}},
        {"\xc3\xb1", {ext(16)}},
        {"\x1b[A", {ext(72)}},
        {"A;\r", {key('A'), key(';'), key(13)}},
        {"\n", {key(13)}},
        {"\x7f\x08", {key(8), key(8)}},
        {"\x1b", {key(27)}},
        {"\x1b\x1bOP", {key(27), ext(59)}},
        {"\x10\x1f", {key(16), key(31)}},
        {"\xc3\xa9", {key(0x82)}},  // é
        {"\x1b[200~", {}},
        {"\xe2\x94\x80", {key(196)}},  // ─
        {"\x80", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyParser, EightBitMetaInANonUtf8Locale) {
    // 0xf3 is 's' (0x73) with the top bit set, so it must match ESC s: extended code 31.
    EXPECT_EQ(parse("\xf3", false), std::vector<KeyPress>{ext(31)});
    EXPECT_EQ(parse("\xf1", false), std::vector<KeyPress>{ext(16)});
}

TEST(KeyParser, SequenceSplitAcrossReadsWaitsForTheRest) {
    KeyParser parser;
    std::vector<KeyPress> out;
    parser.feed("\x1b[2", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(parser.pending());
    parser.feed("1~X", out);
    EXPECT_EQ(out, (std::vector<KeyPress>{ext(68), key('X')}));
    EXPECT_FALSE(parser.pending());
}

TEST(KeyParser, ArbitraryBytesNeverHangOrCrash) {
    // Every byte pair and triple in the escape region parses to something
    // finite and leaves the parser able to read a plain key afterwards.
    for (int a = 0; a < 256; ++a) {
        for (int b : std::initializer_list<int>{0, 27, 'O', '[', '1', '~', 'P', 0x7f, 0xc3, 0xff}) {
            KeyParser parser;
            std::vector<KeyPress> out;
            // The braces build the string from three chars, so a zero byte is kept instead of
            // ending it.
            std::string bytes{static_cast<char>(27), static_cast<char>(a), static_cast<char>(b)};
            parser.feed(bytes, out);
            parser.flushPending(out);
            // What the escape bytes gave is dropped, so that the check below sees what comes after
            // them.
            out.clear();
            parser.feed("Z", out);
            parser.flushPending(out);
            ASSERT_FALSE(out.empty()) << a << " " << b;
        }
    }
}

}  // namespace
}  // namespace nebula
