// The text form of the transcripts: it keeps every character, attribute,
// tone and byte, and a difference is named where it first appears.
#include <gtest/gtest.h>

#include <string>

#include "transcripts/transcript.h"

namespace nebula::transcript {
namespace {

// Every code page 437 byte and every attribute on the first screen, a few
// changed rows (two of them alike) on the next, and each kind of tone.
Transcript sample() {
    // Event positions matter to the tests below: 0 is the first wait, 1 to 4 are tones, 5 is the
    // shown screen, 6 the second wait, 7 a tone still sounding and 8 the closing.
    Run run;
    Snapshot first{1000, 5, 7, {}, 0};
    for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenColumns; ++c) {
            // Characters repeat after 256 cells, and so do the attributes: 7 is odd, so n * 7
            // takes all 256 values before it repeats.
            int n = r * kScreenColumns + c;
            first.screen[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = {
                static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>((n * 7) % 256)};
        }
    }
    // Makes the writer trim this row, so that reading has to pad it again.
    first.screen[3][79] = {' ', 0x07};  // a row ending in a blank
    Snapshot shown = first;
    shown.ms = 1500;
    shown.pauseMs = 300;
    // Indexes 9 and 10 are rows 10 and 11, alike and adjacent, so they share one line; backslashes
    // also exercise the escape.
    for (int r : {9, 10}) shown.screen[static_cast<std::size_t>(r)].fill({'\\', 0x1E});
    // A row that turns blank is written as its number without text.
    shown.screen[20].fill({' ', 0x8C});
    // Copied from the shown screen, so the second wait lists row 1 alone, where one cell changes.
    Snapshot second = shown;
    second.ms = 2000;
    second.pauseMs = 0;
    second.screen[0][0] = {'x', 0x07};
    run.events = {first,
                  Tone{1000, 440, 5},
                  Tone{1005, 660, 5},
                  Tone{1010, 880, 30},
                  Tone{1100, 2000, 30},
                  shown,
                  second,
                  Tone{2000, 100, -1},
                  Closed{"the key script has ended"}};
    // The same screen as the second wait, so the end line has no rows under it.
    run.end = second;
    run.end.ms = 2500;
    // Two full lines of 32 bytes and one of 6. The empty file beside it checks a size of zero.
    std::vector<std::uint8_t> bytes(70);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
    run.files = {{"A.ZR1", {}}, {"A.ZR2", bytes}};
    // The empty second run checks that numbering, screen and files start afresh.
    return {run, Run{}};
}

TEST(TranscriptFormat, WritingAndReadingKeepsEverything) {
    Transcript original = sample();
    std::string text = write(original, "a sample\n\nof everything");
    std::string error;
    std::optional<Transcript> back = read(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(firstDifference(original, *back), "");
    // Writing the result again must give the same text, which also checks that the shorthand for
    // rows and tones is chosen the same way.
    EXPECT_EQ(write(*back, "a sample\n\nof everything"), text);
    // The searched text ends in two backslashes, the escaped form of the first cell.
    EXPECT_NE(text.find("  r10..11 \\\\"), std::string::npos) << "alike rows are written once";
}

TEST(TranscriptFormat, ReadingRefusesWhatIsNoTranscript) {
    std::string text = write(sample(), "");
    std::string error;
    for (auto [from, to] :
         std::vector<std::pair<std::string, std::string>>{
             {"wait 2 ", "wait 3 "},       // waits out of order
             {"bytes=70", "bytes=71"},     // a file shorter than its size
             {"  r01 ", "  r01 \\q"},      // an unknown escape
             {"run 2", "walk 2"},          // not a transcript line
             {"  a01 ", "  a01 07x81 "}})  // more than 80 attributes
    {
        // Each pattern has to occur in the text, since replace throws when find returns npos. The
        // first occurrence is the one changed. "walk 2" follows a saved file, so it is tried as a
        // line of bytes and refused there.
        std::string bad = text;
        bad.replace(bad.find(from), from.size(), to);
        EXPECT_FALSE(read(bad, error)) << from;
        EXPECT_NE(error.find("line "), std::string::npos) << error;
    }
}

TEST(TranscriptFormat, TheFirstDifferenceIsNamed) {
    // `said` is the beginning of the expected message; lambdas without captures convert to the
    // plain function pointer.
    struct Case {
        const char* what;
        void (*change)(Transcript&);
        const char* said;
    };
    // Each change touches one thing in a fresh sample. Indexes count from 0 and messages from 1,
    // so screen[4][11] is row 5, column 12. Byte 40 is 40 * 37 = 1480, which is 0xC8 modulo 256,
    // and flipping its lowest bit gives 0xC9. Erasing event 4 moves the shown screen into its
    // place, so the message sets a tone against a screen.
    const Case cases[] = {
        {"a cell", [](Transcript& t) { std::get<Snapshot>(t[0].events[6]).screen[4][11].ch = '#'; },
         "run 1, wait 2 (t=2000 ms expected): row 5 differs from column 12"},
        {"an attribute", [](Transcript& t) { std::get<Snapshot>(t[0].events[0]).screen[0][3].attr = 0x4F; },
         "run 1, wait 1 (t=1000 ms expected): row 1 differs from column 4"},
        {"a shown screen", [](Transcript& t) { std::get<Snapshot>(t[0].events[5]).screen[24][0].ch = '#'; },
         "run 1, after wait 1, the screen shown at t=1500 ms: row 25 differs from column 1"},
        {"the cursor", [](Transcript& t) { std::get<Snapshot>(t[0].events[6]).column = 9; },
         "run 1, wait 2 (t=2000 ms expected): cursor expected at column 5, row 7, actual at column 9, row 7"},
        {"the clock", [](Transcript& t) { std::get<Snapshot>(t[0].events[6]).ms = 2001; },
         "run 1, wait 2 (t=2000 ms expected): clock expected at 2000 ms, actual at 2001 ms"},
        {"a tone", [](Transcript& t) { std::get<Tone>(t[0].events[3]).lengthMs = 31; },
         "run 1, tone 3 (after wait 1): expected a tone of 880 Hz at t=1010 ms for 30 ms, actual a tone of "
         "880 "
         "Hz at t=1010 ms for 31 ms"},
        {"a missing tone", [](Transcript& t) { t[0].events.erase(t[0].events.begin() + 4); },
         "run 1, after wait 1: expected a tone of 2000 Hz at t=1100 ms for 30 ms, actual a screen shown for "
         "300 "
         "ms"},
        {"a wait for a pause", [](Transcript& t) { std::get<Snapshot>(t[0].events[5]).pauseMs = 0; },
         "run 1, after wait 1: expected a screen shown for 300 ms at t=1500 ms, actual wait 2 at t=1500 ms"},
        {"the end", [](Transcript& t) { t[0].end.screen[2][2].ch = '#'; },
         "run 1, end of the run: row 3 differs from column 3"},
        {"a byte", [](Transcript& t) { t[0].files[1].bytes[40] ^= 1; },
         "run 1, file A.ZR2: byte 40 (0x0028) expected 0xC8, actual 0xC9"},
        {"a size", [](Transcript& t) { t[0].files[1].bytes.pop_back(); },
         "run 1, file A.ZR2: expected 70 bytes, actual 69"},
        {"a file", [](Transcript& t) { t[0].files.pop_back(); }, "run 1: file A.ZR2 was not saved"},
        {"a run", [](Transcript& t) { t.pop_back(); }, "run 2 expected but not played"},
    };
    for (const Case& c : cases) {
        Transcript actual = sample();
        c.change(actual);
        std::string said = firstDifference(sample(), actual);
        // Just the beginning is compared, because a differing row goes on with its cells, text and
        // attributes.
        EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said) << c.what << ": " << said;
    }
}

}  // namespace
}  // namespace nebula::transcript
