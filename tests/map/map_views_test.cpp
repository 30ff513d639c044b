/*
 * Draws the game's maps on a test console and reads back cells, tones and elapsed time. The
 * fixture leaves text on the screen before a view runs, so the checks can tell what it overwrote
 * from what it left alone. The player and owner views put letters on the existing screen and tick
 * once per living planet. The year-end view clears the screen, draws circles without sound and
 * ends after one second.
 */
#include <gtest/gtest.h>

#include "map/map.h"
#include "support/test_game.h"

namespace nebula {
namespace {

// Three humans; planet E destroyed at a cell that holds a marker; a marker
// in the left panel too, which only the year-end view may wipe.
struct MapFixture : ::testing::Test {
    testing::SeededGame t{7};
    void SetUp() override {
        testing::makeSimpleGalaxy(t.s(), 3);
        // Only the owner changes, so planet 5 keeps its column and row and cellOf(5) still points
        // at a cell of the map.
        t.s().planet(5).owner = kDestroyed;
        t.con.moveCursor(t.s().planet(5).column, t.s().planet(5).row);
        t.con.setTextColour(kYellow);
        t.con.write("*");
        t.con.moveCursor(5, 5);
        t.con.write("PANEL");
        t.con.setTextColour(kLightGrey);
        t.con.setBackground(kBlack);
    }
    const Cell& cellOf(int planet) {
        return t.con.cell(t.s().planet(planet).column, t.s().planet(planet).row);
    }
    void expectRule() {
        for (int row = 1; row <= 24; ++row) {
            EXPECT_EQ(t.con.cell(39, row).ch, glyph::kRule) << row;
            EXPECT_EQ(t.con.cell(39, row).foreground(), kDarkGrey) << row;
            EXPECT_EQ(t.con.cell(39, row).background(), kBlack) << row;
        }
        // The rule ends at row 24; the bottom row must stay blank in this column.
        EXPECT_EQ(t.con.cell(39, 25).ch, ' ');
    }
    void expectDestroyedCellUntouched() {
        EXPECT_EQ(cellOf(5).ch, '*');
        EXPECT_EQ(cellOf(5).foreground(), kYellow);
    }
    // 25 living planets: one click of 10 ms each, 25 ms apart.
    void expectTicks() {
        const auto& tones = t.con.tones();
        ASSERT_EQ(tones.size(), 25u);
        for (std::size_t k = 0; k < tones.size(); ++k) {
            EXPECT_GE(tones[k].hertz, 500);
            EXPECT_LE(tones[k].hertz, 1499);
            EXPECT_EQ(tones[k].lengthMs, 10);
            // The starts run 0, 25, 50 up to 600, and the wait after the last tick brings the
            // clock to the 625 checked below.
            EXPECT_EQ(tones[k].startMs, static_cast<long long>(25 * k));
        }
        EXPECT_EQ(t.con.now(), 25 * 25);
    }
};

struct Look {
    std::uint8_t ch;
    Colour fg;
    Colour bg;
};

// The same three checks serve many cells, so `what` is needed to tell from a failure which one was
// wrong.
void expectLook(const Cell& cell, Look look, const char* what) {
    EXPECT_EQ(cell.ch, look.ch) << what;
    EXPECT_EQ(cell.foreground(), look.fg) << what;
    EXPECT_EQ(cell.background(), look.bg) << what;
}

TEST_F(MapFixture, PlayerViewHighlightsOnlyTheViewersPlanets) {
    t.s().currentPlayer = 2;
    showPlayerMap(t.game);
    expectRule();
    expectLook(cellOf(2), {'B', kBlack, kGreen}, "own planet: black on the viewer's colour");
    expectLook(cellOf(1), {'A', kBlue, kBlack}, "player 1's planet: blue on black");
    expectLook(cellOf(3), {'C', kCyan, kBlack}, "player 3's planet: cyan on black");
    // Letters are codes 64 + i, so planet 4 is 68, 'D', and planet 26 is 90, 'Z'. Planet 5 is left
    // out because its cell must still hold the marker.
    for (int i = 4; i <= kPlanetCount; ++i) {
        if (i != 5)
            expectLook(cellOf(i), {static_cast<std::uint8_t>(64 + i), kComputerColour, kBlack},
                       "computer planet");
    }
    expectDestroyedCellUntouched();
    EXPECT_EQ(t.con.text(5, 5, 5), "PANEL");
    expectTicks();
}

TEST_F(MapFixture, PlayerViewForANonPlayerHighlightsNothing) {
    t.s().currentPlayer = 4;  // owns nothing
    showPlayerMap(t.game);
    for (int i = 1; i <= 3; ++i)
        expectLook(cellOf(i), {static_cast<std::uint8_t>(64 + i), playerColour(i), kBlack}, "human");
}

TEST_F(MapFixture, PlayerViewKeepsItsPaceWithSoundOff) {
    t.s().soundFactor = 0;
    t.s().currentPlayer = 1;
    showPlayerMap(t.game);
    // The waits must not hang on the tones: with none recorded, 25 planets still take 625 ms.
    EXPECT_TRUE(t.con.tones().empty());
    EXPECT_EQ(t.con.now(), 25 * 25);
}

TEST_F(MapFixture, OwnerViewShowsEveryHumanPlanetOnItsOwnersColour) {
    t.s().currentPlayer = 1;
    showOwnerMap(t.game);
    expectRule();
    for (int i = 1; i <= 3; ++i)
        expectLook(cellOf(i), {static_cast<std::uint8_t>(64 + i), kBlack, playerColour(i)}, "human");
    expectLook(cellOf(26), {'Z', kComputerColour, kBlack}, "computer planet");
    expectDestroyedCellUntouched();
    EXPECT_EQ(t.con.text(5, 5, 5), "PANEL");
    expectTicks();
}

TEST_F(MapFixture, YearEndViewClearsAndDrawsCirclesSilently) {
    // Planet 7 was the computer's, so a green circle there shows that the colour follows the owner
    // and not the planet's number.
    t.s().planet(7).owner = 2;
    t.con.setBackground(kCyan);  // the view must clear to black whatever was set
    showYearEndMap(t.game);
    expectRule();
    expectLook(cellOf(1), {glyph::kCircle, kBlue, kBlack}, "player 1");
    expectLook(cellOf(7), {glyph::kCircle, kGreen, kBlack}, "player 2");
    expectLook(cellOf(3), {glyph::kCircle, kCyan, kBlack}, "player 3");
    expectLook(cellOf(26), {glyph::kCircle, kComputerColour, kBlack}, "computer");
    expectLook(cellOf(5), {' ', kBlack, kBlack}, "destroyed planet: cleared, no circle");
    EXPECT_EQ(t.con.text(5, 5, 5), "     ");
    EXPECT_TRUE(t.con.tones().empty());
    // This is a single pause of 1000 ms; ticks for the 25 living planets would have added 625.
    EXPECT_EQ(t.con.now(), 1000);
}

TEST_F(MapFixture, YearEndViewPausesEvenWithNoPlanetLeft) {
    // With every planet gone there is nothing to draw, so the second that passes belongs to the
    // view itself.
    for (int i = 1; i <= kPlanetCount; ++i) t.s().planet(i).owner = kDestroyed;
    showYearEndMap(t.game);
    EXPECT_EQ(t.con.now(), 1000);
    for (int row = 1; row <= 25; ++row)
        for (int col = 40; col <= 80; ++col) EXPECT_EQ(t.con.cell(col, row).ch, ' ');
}

}  // namespace
}  // namespace nebula
