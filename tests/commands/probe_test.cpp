#include <gtest/gtest.h>

#include <vector>

#include "commands/commands.h"
#include "core/drawing.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using testing::ScriptedGame;
using testing::textOf;

int countdownTones(const HeadlessConsole& con) {
    int n = 0;
    for (const ToneRecord& t : con.tones()) {
        if (t.hertz == 800 && t.lengthMs == 20) ++n;
    }
    return n;
}

// Player 1 holds A at (40, 9); B sits 15 columns east of it on the same
// row, 5 years away.
void placeProbeGalaxy(GameState& s) {
    testing::makeSimpleGalaxy(s, 2);
    s.planet(1).column = 40;
    s.planet(1).row = 9;
    s.planet(2).column = 70;
    s.planet(2).row = 20;
    Planet& b = s.planet(3);
    b.column = 55;
    b.row = 9;
}

TEST(PlanetaryProbe, CountdownLengthFollowsDistanceAndFlightDraw) {
    struct Case {
        const char* what;
        const char* target;
        int distance;
        int extraSeconds;  // the flight time draw
        int launchPause;   // the 0..999 draw
        int firstSecond;
    };
    const Case cases[] = {
        {"probing the launch planet itself", "A", 0, 0, 0, 0},
        {"five years, shortest flight", "C", 5, 0, 999, 5},
        {"five years, longest flight", "C", 5, 4, 250, 9},
    };
    for (const Case& c : cases) {
        HeadlessConsole con;
        std::vector<std::string> row16AtTone;  // what row 16 reads whenever a tone starts
        con.onTone = [&](int hertz) {
            if (hertz == 800) row16AtTone.push_back(con.text(1, 16, 30));
        };
        ScriptedRandom rng({c.extraSeconds, c.launchPause}, 1);
        testing::TestSaves saves;
        Game game(con, rng, saves);
        game.state.soundFactor = 1;
        placeProbeGalaxy(game.state);
        con.typeLine("A");
        con.typeLine(c.target);
        con.typeLine("");
        planetaryProbe(game);

        ASSERT_GE(rng.requests().size(), 2u) << c.what;
        EXPECT_EQ(rng.requests()[0], c.distance) << c.what;
        EXPECT_EQ(rng.requests()[1], 1000) << c.what;

        std::vector<std::string> expected;
        for (int sec = c.firstSecond; sec >= 0; --sec) {
            expected.push_back(std::string("PROBE ARRIVAL IN ") + (sec < 10 ? " " : "") +
                               std::to_string(sec) + " SECONDS...");
        }
        std::vector<std::string> shown;
        for (const std::string& row : row16AtTone) {
            if (row.starts_with("PROBE ARRIVAL")) shown.push_back(row);
        }
        EXPECT_EQ(shown, expected) << c.what;

        // The first countdown line comes after the launch pause, the others
        // 820 ms apart.
        std::vector<long long> starts;
        for (const ToneRecord& r : con.tones()) {
            if (r.hertz == 800 && r.lengthMs == 20) starts.push_back(r.startMs);
        }
        ASSERT_EQ(starts.size(), expected.size()) << c.what;
        EXPECT_EQ(starts.front(), 500 + c.launchPause) << c.what;
        for (std::size_t k = 1; k < starts.size(); ++k) EXPECT_EQ(starts[k] - starts[k - 1], 820) << c.what;
        EXPECT_TRUE(game.state.planet(planetIndexOf(static_cast<std::uint8_t>(c.target[0]))).probed)
            << c.what;
    }
}

TEST(PlanetaryProbe, ReportShowsTheReadings) {
    ScriptedGame t({4, 0});
    testing::ScreenRecorder screens(t.con);
    std::vector<testing::Snapshot>& waits = screens.atWaits();
    GameState& s = t.s();
    placeProbeGalaxy(s);
    Planet& target = s.planet(3);
    target.probed = false;
    target.diameterKm = 123456;
    target.atmosphereClass = 7;
    target.oxygen = 21.375;
    target.nitrogen = 5.005;
    target.carbonDioxide = 100.0;
    target.otherGases = 0.125;
    target.probeColour = kLightMagenta;
    t.con.typeLine("A");
    t.con.typeLine("C");
    t.con.typeLine("");
    planetaryProbe(t.game);

    EXPECT_TRUE(target.probed);
    const Screen& report = waits.back().cells;
    struct Line {
        int column, row;
        Colour colour;
        const char* text;
    };
    const Line lines[] = {
        {36, 1, kWhite, "PLANET C"},
        {31, 2, kDarkGrey, "PLANETARY READINGS"},
        {40, 8, kGreen, "PLANETARY DIAMETER    : 123456 km"},
        {40, 10, kGreen, "CLASS OF ATMOSPHERE   : 7"},
        {40, 12, kGreen, "PLANET COORDINATES    : 15 , 9"},
        {40, 14, kGreen, "ATMOSPHERIC CONTENTS---"},
        {45, 15, kGreen, "OXYGEN   : 21.38%"},
        {45, 16, kGreen, "NITROGEN :  5.01%"},
        {45, 17, kGreen, "CO2      : 100.00%"},
        {45, 18, kGreen, "OTHER    :  0.13%"},
        {40, 22, kGreen, "CURRENT CONTROLLER    : DORKO"},
        // The distance, not the flight time of 9 seconds.
        {40, 23, kGreen, "DISTANCE FROM PLANET A: 5 YEARS"},
    };
    for (const Line& l : lines) {
        int length = static_cast<int>(std::string_view(l.text).size());
        EXPECT_EQ(textOf(report, l.column, l.row, length), l.text);
        EXPECT_EQ(report[l.row - 1][l.column - 1].foreground(), l.colour) << l.text;
    }
    // The picture in the planet's own colour.
    EXPECT_EQ(textOf(report, 4, 16, 1), "█");
    EXPECT_EQ(report[15][3].foreground(), kLightMagenta);
    EXPECT_EQ(textOf(report, 1, 24, 36), std::string(planetPicture[8]));
}

TEST(PlanetaryProbe, StaticAndStarfieldDrawInOrder) {
    // Probing the launch planet: flight draw, launch pause, 50 static rows,
    // then per star its column, its row, its colour and glyph, and its tone.
    std::vector<int> values = {0, 0};
    std::vector<int> expected = {0, 1000};
    for (int n = 0; n < 50; ++n) {
        values.push_back(n % 24);
        expected.push_back(24);
    }
    for (int k = 1; k <= 100; ++k) {
        int column = k == 100 ? 78 : k % 79;
        int row = k == 100 ? 22 : k % 23;
        // Colour draw 6 gives light grey (6 + 1), glyph draw 0 the dot; the
        // tone draw k - 1.
        values.insert(values.end(), {column, row, 6, 0, k - 1});
        expected.insert(expected.end(), {79, 23, 15, 2, 5 * k});
    }
    // The closing map redraw: one click draw per planet.
    expected.insert(expected.end(), kPlanetCount, 1000);
    ScriptedGame t(values);
    placeProbeGalaxy(t.s());
    t.con.typeLine("A");
    t.con.typeLine("A");
    t.con.typeLine("");
    testing::ScreenRecorder screens(t.con);
    std::vector<testing::Snapshot>& waits = screens.atWaits();
    planetaryProbe(t.game);

    ASSERT_EQ(t.rng.requests().size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(t.rng.requests()[n], expected[n]) << "draw " << n;
    std::vector<int> starTones;
    for (const ToneRecord& r : t.con.tones()) {
        if (r.lengthMs == 5) starTones.push_back(r.hertz);
    }
    ASSERT_EQ(starTones.size(), 100u);
    for (int k = 1; k <= 100; ++k) EXPECT_EQ(starTones[k - 1], 10 * k + 37 - (k - 1)) << k;
    // The last star at the far corner of its range, column 79 of row 23.
    const Screen& report = waits.back().cells;
    EXPECT_EQ(report[22][78].ch, glyph::kDot);
    EXPECT_EQ(report[22][78].foreground(), kLightGrey);
}

TEST(PlanetaryProbe, EnterAtEitherPromptAbandonsAndBadLettersAreAskedAgain) {
    struct Case {
        const char* what;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        // C is the computer's, "a" is not a capital: both asked again.
        {"Enter at the launch prompt", {"C", "a", "", ""}},
        // Z is destroyed, "?" is no planet.
        {"Enter at the target prompt", {"B", "A", "Z", "?", "", ""}},
    };
    for (const Case& c : cases) {
        ScriptedGame t;
        placeProbeGalaxy(t.s());
        Planet& z = t.s().planet(26);
        z.owner = kDestroyed;
        z.column = -1;
        z.row = -1;
        for (const char* line : c.lines) t.con.typeLine(line);
        planetaryProbe(t.game);
        // Every line taken, the last Enter by the closing wait.
        EXPECT_EQ(t.con.keysLeft(), 0u) << c.what;
        EXPECT_EQ(countdownTones(t.con), 0) << c.what;
        // No report: the left panel is not cleared, only the map redrawn.
        EXPECT_EQ(t.con.text(8, 1, 21), "─══PLANETARY PROBE══─") << c.what;
        EXPECT_EQ(t.con.text(1, 16, 18), std::string(18, ' ')) << c.what;
        for (int i = 3; i <= kPlanetCount; ++i) EXPECT_FALSE(t.s().planet(i).probed) << c.what;
        // The map drawn again: A as a block of the player's colour.
        const Planet& a = t.s().planet(1);
        EXPECT_EQ(t.con.cell(a.column, a.row).ch, 'A') << c.what;
        EXPECT_EQ(t.con.cell(a.column, a.row).background(), kBlue) << c.what;
    }
}

TEST(ProbeHistory, ShowsClassesOfPlanetsProbedByAnyPlayer) {
    ScriptedGame t;
    testing::ScreenRecorder screens(t.con);
    std::vector<testing::Snapshot>& waits = screens.atWaits();
    GameState& s = t.s();
    placeProbeGalaxy(s);
    s.planet(3).atmosphereClass = 7;
    Planet& z = s.planet(26);
    z.owner = kDestroyed;
    z.column = -1;
    z.row = -1;

    // Player 2 probes C from his home planet B...
    s.currentPlayer = 2;
    t.rng.push({0, 0});
    t.con.typeLine("B");
    t.con.typeLine("C");
    t.con.typeLine("");
    planetaryProbe(t.game);

    // ...and player 1 sees it in his history.
    s.currentPlayer = 1;
    t.con.typeLine("");
    waits.clear();
    probeHistory(t.game);
    ASSERT_EQ(waits.size(), 1u);
    const Screen& screen = waits.back().cells;
    auto cellOf = [&](int i) { return screen[s.planet(i).row - 1][s.planet(i).column - 1]; };

    EXPECT_EQ(textOf(screen, 8, 1, 21), "─═══PROBE HISTORY═══─");
    EXPECT_EQ(screen[0][7].background(), kMagenta);
    // Home planets start probed: class in the owner's colour, no block.
    EXPECT_EQ(cellOf(1).ch, '2');
    EXPECT_EQ(cellOf(1).foreground(), kBlue);
    EXPECT_EQ(cellOf(1).background(), kBlack);
    EXPECT_EQ(cellOf(2).ch, '2');
    EXPECT_EQ(cellOf(2).foreground(), kGreen);
    EXPECT_EQ(cellOf(3).ch, '7');
    EXPECT_EQ(cellOf(3).foreground(), kComputerColour);
    EXPECT_EQ(cellOf(4).ch, '-');
    EXPECT_EQ(cellOf(4).foreground(), kComputerColour);
    EXPECT_EQ(textOf(screen, 13, 24, 15), "─═PRESS ENTER═─");
    EXPECT_TRUE(screen[23][12].blinking());
}

}  // namespace
}  // namespace nebula
