/*
 * Checks the title sequence in two ways: with scripted draws, where stars, tones and the planet's
 * colour can be worked out beforehand, and with seeds, where places, ranges and permitted colours
 * are checked instead. One Enter is typed ahead so that the sequence can end. In seeded runs the
 * screen and the time are noted while the title waits for that key. The same seed is also played
 * with sound on and off, and both must reach the wait at the same moment.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/drawing.h"
#include "game/new_game.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using testing::ScriptedGame;
using testing::SeededGame;

// Star s at (79 - s % 79, 1 + s % 23) in light grey, its tone 9 s + 38 Hz;
// the planet in yellow (colour draw 13).
std::vector<int> scriptedTitleDraws() {
    std::vector<int> draws;
    for (int s = 1; s <= 100; ++s) {
        // Five draws a star: column less 1, row less 1, colour, shape (0 a dot, 1 a bullet) and
        // tone. Star 14 gets column 65, row 15 and 9 * 14 + 38 = 164 Hz. Since 79 and 23 share no
        // factor and 79 * 23 = 1817, no two of the 100 stars fall on the same cell, so none
        // overwrites another.
        draws.insert(draws.end(), {78 - s % 79, s % 23, 6, s % 2, s - 1});
    }
    draws.push_back(13);
    return draws;
}

TEST(TitleSequence, DrawsStarsAndTonesInTheWrittenOrder) {
    ScriptedGame t(scriptedTitleDraws());
    t.con.typeLine("");
    titleSequence(t.game);
    // A draw left over would mean that the sequence asked for fewer than the 5 * 100 + 1 = 501
    // scripted.
    EXPECT_EQ(t.rng.remaining(), 0u);

    // Stars of row 1 to 15 are not covered by the planet or the title.
    for (int s : {1, 2, 14, 47}) {
        const Cell& star = t.con.cell(79 - s % 79, 1 + s % 23);
        EXPECT_EQ(star.ch, s % 2 == 0 ? glyph::kDot : glyph::kBullet) << s;
        EXPECT_EQ(star.foreground(), kLightGrey) << s;
    }
    EXPECT_EQ(t.con.cell(1, 16).foreground(), kYellow);  // the planet's colour
    EXPECT_EQ(t.con.cell(4, 16).foreground(), kYellow);

    std::vector<std::pair<int, long long>> expected;  // hertz, length
    for (int s = 1; s <= 100; ++s) expected.push_back({9 * s + 38, 5});
    // The two pitches alternate while both climb, from 180 and 200 Hz at f = 20 to 720 and 800 Hz
    // at f = 80.
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int f = 20; f <= 80; ++f) {
            expected.push_back({9 * f, 5});
            expected.push_back({10 * f, 5});
        }
    }
    expected.push_back({500, 120});
    expected.push_back({1000, 600});
    std::vector<std::pair<int, long long>> played;
    for (const ToneRecord& tone : t.con.tones()) played.push_back({tone.hertz, tone.lengthMs});
    EXPECT_EQ(played, expected);
    EXPECT_EQ(t.con.tones().front().startMs, 1000);
}

// Runs the title and returns the screen and the time at which it waits.
struct TitleShown {
    Screen screen;
    long long waitedAt = 0;
    std::vector<ToneRecord> tones;
};

TitleShown showTitle(std::uint64_t seed, int soundFactor) {
    SeededGame t(seed);
    t.s().soundFactor = static_cast<std::int16_t>(soundFactor);
    TitleShown shown;
    // Noted at the wait and not after the return, so whatever happens to the screen once the key
    // is read does not count. If there were several waits, the last would stand.
    t.con.onWait = [&] {
        shown.screen = t.con.cells();
        shown.waitedAt = t.con.now();
    };
    t.con.typeLine("");
    titleSequence(t.game);
    EXPECT_EQ(t.con.keysLeft(), 0u);
    shown.tones = t.con.tones();
    return shown;
}

TEST(TitleSequence, ShowsStarsPlanetAndTitleBlockWhereTheyBelong) {
    // An empty text marks a credit line: its wording is not compared, only its colour and that it
    // is not blank.
    const std::vector<std::pair<std::string, Colour>> block = {{"──══NEBULA DOMINATION══──", kWhite},
                                                               {"", kCyan},
                                                               {"", kLightBlue},
                                                               {"═════════════════════════", kDarkGrey}};
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Screen screen = showTitle(seed, 1).screen;
        auto at = [&](int col, int row) -> const Cell& {
            return screen[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
        };
        auto text = [&](int col, int row, int length) {
            // Cells hold CP437 codes while the expected strings are UTF-8, so the row is gathered
            // as bytes and converted before it is compared.
            std::string bytes;
            for (int c = col; c < col + length; ++c) bytes += static_cast<char>(at(c, row).ch);
            return cp437ToUtf8(bytes);
        };
        // Title block, 25 columns from column 28 of rows 11 to 14.
        for (int i = 0; i < 4; ++i) {
            const auto& [want, colour] = block[static_cast<std::size_t>(i)];
            if (!want.empty()) {
                EXPECT_EQ(text(28, 11 + i, 25), want);
            }
            for (int col = 28; col < 28 + 25; ++col) {
                // A space shows no foreground, so its colour is left unchecked.
                if (at(col, 11 + i).ch != ' ') {
                    EXPECT_EQ(at(col, 11 + i).foreground(), colour) << col;
                }
            }
        }
        for (int row : {12, 13}) EXPECT_NE(text(28, row, 25), std::string(25, ' ')) << "a credit line";

        // The planet: its picture from (1, 16) in one colour, never black or white.
        const int planetColour = at(1, 17).foreground();
        EXPECT_TRUE(planetColour >= kBlue && planetColour <= kYellow) << planetColour;
        for (int r = 0; r < 9; ++r) {
            const std::string_view picture = planetPicture[static_cast<std::size_t>(r)];
            // The 40 columns can take in stars to the right of the picture, so only the beginning
            // has to match.
            EXPECT_TRUE(text(1, 16 + r, 40).starts_with(picture)) << "row " << 16 + r;
        }

        // Everything else is a star on rows 1 to 23, columns 1 to 79.
        for (int row = 1; row <= 25; ++row) {
            for (int col = 1; col <= 80; ++col) {
                const Cell& c = at(col, row);
                const bool inBlock = row >= 11 && row <= 14 && col >= 28 && col < 28 + 25;
                // The width is measured in CP437, one byte a cell; the UTF-8 length would count
                // several bytes for each shading character. The row is tested first, which keeps
                // the index within 0 to 8.
                const bool inPicture =
                    row >= 16 && row <= 24 &&
                    col <= static_cast<int>(
                               utf8ToCp437(planetPicture[static_cast<std::size_t>(row - 16)]).size());
                if (inBlock || c.ch == ' ') continue;
                // A cell within the picture's width that holds no block or shade falls through and
                // must pass as a star.
                if (inPicture &&
                    (c.ch == glyph::kBlock || c.ch == glyph::kDarkShade || c.ch == glyph::kShade)) {
                    EXPECT_EQ(c.foreground(), planetColour);
                    continue;
                }
                EXPECT_TRUE(c.ch == glyph::kBullet || c.ch == glyph::kDot)
                    << col << "," << row << " holds " << int(c.ch);
                EXPECT_LE(row, 23);
                EXPECT_LE(col, 79);
                const int fg = c.foreground();
                EXPECT_TRUE(fg == kLightGrey || fg == kDarkGrey || fg == kLightBlue || fg == kWhite) << fg;
            }
        }
    }
}

TEST(TitleSequence, KeepsItsPaceWithSoundOff) {
    const TitleShown loud = showTitle(3, 1);
    const TitleShown silent = showTitle(3, 0);
    // 100 stars, three sweeps of 61 steps with two tones each, and the two closing tones: 468.
    EXPECT_EQ(loud.tones.size(), 100u + 3 * 61 * 2 + 2);
    EXPECT_TRUE(silent.tones.empty());
    // With sound off the sequence must still spend the time its tones would have taken.
    EXPECT_EQ(silent.waitedAt, loud.waitedAt);
    EXPECT_GT(loud.waitedAt, 0);
    for (int s = 1; s <= 100; ++s) {
        // The stars' tones come first and in order, so star s is at index s - 1. Star 1 must lie
        // between 43 and 47 Hz, star 100 between 538 and 1037.
        const int hz = loud.tones[static_cast<std::size_t>(s - 1)].hertz;
        EXPECT_TRUE(hz >= 5 * s + 38 && hz <= 10 * s + 37) << "star " << s << ": " << hz;
    }
}

}  // namespace
}  // namespace nebula
