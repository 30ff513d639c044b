// F2, the planetary probe, and F8, the probe history.
#include <string>

#include "commands/commands.h"
#include "commands/planet_prompt.h"
#include "core/drawing.h"
#include "core/panel.h"
#include "core/text.h"
#include "map/map.h"

namespace nebula {

namespace {

// The flight: launch message, countdown of flightSeconds + 1 steps, and
// the static that breaks up the screen when the probe arrives.
void flyProbe(Game& g, int flightSeconds) {
    Console& con = g.con;
    con.lineAt(1, 16, blinking(kLightGreen), "LAUNCHING PROBE...");
    con.delay(500 + g.random(1000));

    // Counts down to 0 inclusive: a value of 3 shows 3, 2, 1 and 0.
    for (int s = flightSeconds; s >= 0; --s) {
        con.lineAt(1, 16, kWhite, "PROBE ARRIVAL IN " + formatInt(s, 2) + " SECONDS...");
        g.beep(800, 20);
        con.delay(800);
    }
}

// Blanks rows picked at random, so one row can be hit twice and another missed; planetaryProbe
// clears the whole screen afterwards to remove what is left.
void showStatic(Game& g) {
    g.con.setBackground(kBlack);
    for (int n = 0; n < 50; ++n) {
        g.con.moveCursor(1, 1 + g.random(24));
        g.con.clearToEndOfLine();
    }
}

// The noise rises with the stars: its base pitch goes from 47 at k = 1 to 1037 at k = 100, while
// the bound of the random drop taken from it grows from 5 to 500. drawStar is given no position,
// so the cursor has to be moved first.
void showStarfield(Game& g) {
    for (int k = 1; k <= 100; ++k) {
        int column = 1 + g.random(79);
        int row = 1 + g.random(23);
        g.con.moveCursor(column, row);
        drawStar(g);
        g.beep(10 * k + 37 - g.random(5 * k), 5);
    }
}

void showReadings(Game& g, const Planet& target, const Planet& launch, int distance) {
    Console& con = g.con;
    const std::string owner = g.state.player(target.owner).name.str();
    con.lineAt(36, 1, kWhite, std::string("PLANET ") + g.state.toLetter);
    con.lineAt(31, 2, kDarkGrey, "PLANETARY READINGS");
    con.lineAt(40, 8, kGreen, "PLANETARY DIAMETER    : " + std::to_string(target.diameterKm) + " km");
    con.lineAt(40, 10, kGreen, "CLASS OF ATMOSPHERE   : " + std::to_string(target.atmosphereClass));
    // Columns are counted from column 40, rows from the top: a planet at column 25, row 7 reads
    // "-15 , 7".
    con.lineAt(
        40, 12, kGreen,
        "PLANET COORDINATES    : " + std::to_string(target.column - 40) + " , " + std::to_string(target.row));
    rawLineAt(con, 40, 22, kGreen, "CURRENT CONTROLLER    : " + owner);
    con.lineAt(
        40, 23, kGreen,
        std::string("DISTANCE FROM PLANET ") + launch.letter + ": " + std::to_string(distance) + " YEARS");
    con.lineAt(40, 14, kGreen, "ATMOSPHERIC CONTENTS---");
    con.lineAt(45, 15, kGreen, "OXYGEN   : " + formatReal(target.oxygen, 5, 2) + "%");
    con.lineAt(45, 16, kGreen, "NITROGEN : " + formatReal(target.nitrogen, 5, 2) + "%");
    con.lineAt(45, 17, kGreen, "CO2      : " + formatReal(target.carbonDioxide, 5, 2) + "%");
    con.lineAt(45, 18, kGreen, "OTHER    : " + formatReal(target.otherGases, 5, 2) + "%");
}

}  // namespace

// Asks for a launch planet of the player's own and a target, flies the probe and shows its report.
// Enter at either prompt abandons it: launched stays false, so no planet is marked and the screen
// is not cleared. Both ways end by waiting for Enter and drawing the map again.
void planetaryProbe(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    blankPanelRows(con, 1, 24);
    panelTitle(con, 8, "─══PLANETARY PROBE══─");

    bool launched = false;
    s.fromLetter = static_cast<char>(askPlanetLetter(con, 4, "LAUNCH FROM    :  ", [&](std::uint8_t c) {
        int i = planetIndexOf(c);
        return c == kEnter || (i != 0 && s.planet(i).owner == s.currentPlayer);
    }));
    if (s.fromLetter != kEnter) {
        // Asked only if the first prompt was not left with Enter. The target may belong to another
        // side.
        s.toLetter = static_cast<char>(askPlanetLetter(con, 7, "PLANET TO PROBE:  ", [&](std::uint8_t c) {
            int i = planetIndexOf(c);
            return c == kEnter || (i != 0 && !s.planet(i).destroyed());
        }));
        launched = s.toLetter != kEnter;
    }

    if (launched) {
        s.fromPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.fromLetter)));
        s.toPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.toLetter)));
        int distance = travelTimeBetween(s, s.fromPlanet, s.toPlanet);
        // The random extra only lengthens the countdown; the report still gives the plain distance
        // in years.
        int flightSeconds = distance + g.random(distance);

        flyProbe(g, flightSeconds);
        Planet& target = s.planet(s.toPlanet);
        // The mark belongs to the planet and not to the player, so the probe history shows it to
        // whoever opens it later.
        target.probed = true;
        showStatic(g);
        con.clearScreen();
        con.setTextColour(kBlack);
        con.clearScreen();
        showStarfield(g);
        paintPlanetPicture(con, target.probeColour);
        showReadings(g, target, s.planet(s.fromPlanet), distance);
    }

    // Enter also closes an abandoned probe; only the report clears the screen.
    con.waitForEnter();
    if (launched) {
        con.setTextColour(kBlack);
        con.clearScreen();
    }
    showPlayerMap(g);
}

// Writes at each planet's own map position: the atmosphere class once it has been probed, a dash
// before that. This covers what the map had there, so showPlayerMap has to draw it again at the
// end.
void probeHistory(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    blankPanelRows(con, 1, 24);
    panelTitle(con, 8, "─═══PROBE HISTORY═══─");
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (p.destroyed()) continue;
        con.writeAt(p.column, p.row, sideColour(p.owner), p.probed ? std::to_string(p.atmosphereClass) : "-");
    }
    promptAndWaitForEnter(con, 13, 24);
    showPlayerMap(g);
}

}  // namespace nebula
