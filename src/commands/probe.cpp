// F2, the planetary probe, and F8, the probe history.
#include <string_view>

#include "commands/commands.h"
#include "commands/planet_prompt.h"
#include "core/drawing.h"
#include "core/panel.h"
#include "map/map.h"

namespace nebula {

namespace {

void clearPanelWithTitle(Console& con, std::string_view title) {
    blankPanelRows(con, 1, 24, 0);
    con.moveCursor(8, 1);
    con.setBackground(5);
    con.setTextColour(15);
    con.write(title);
    con.endLine();
    con.setBackground(0);
}

void writeAt(Console& con, int column, int row, int colour, std::string_view text) {
    con.moveCursor(column, row);
    con.setTextColour(colour);
    con.write(text);
}

void writePercentage(Console& con, int row, std::string_view label, double percent) {
    writeAt(con, 45, row, 2, label);
    con.writeReal(percent, 5, 2);
    con.write("%");
    con.endLine();
}

// The flight: launch message, countdown of flightSeconds + 1 steps, and
// the static that breaks up the screen when the probe arrives.
void flyProbe(Game& g, int flightSeconds) {
    Console& con = g.con;
    con.moveCursor(1, 16);
    con.setTextColour(138);
    con.write("LAUNCHING PROBE...");
    con.endLine();
    con.delay(500 + g.random(1000));

    con.setTextColour(15);
    for (int s = flightSeconds; s >= 0; --s) {
        con.moveCursor(1, 16);
        con.write("PROBE ARRIVAL IN ");
        con.writeInt(s, 2);
        con.write(" SECONDS...");
        con.endLine();
        g.beep(800, 20);
        con.delay(800);
    }
}

void showStatic(Game& g) {
    g.con.setBackground(0);
    for (int n = 0; n < 50; ++n) {
        g.con.moveCursor(1, 1 + g.random(24));
        g.con.clearToEndOfLine();
    }
}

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
    writeAt(con, 36, 1, 15, "PLANET ");
    con.writeChar(static_cast<std::uint8_t>(g.state.toLetter));
    con.endLine();
    writeAt(con, 31, 2, 8, "PLANETARY READINGS");
    con.endLine();
    writeAt(con, 40, 8, 2, "PLANETARY DIAMETER    : ");
    con.writeInt(target.diameterKm);
    con.write(" km");
    con.endLine();
    writeAt(con, 40, 10, 2, "CLASS OF ATMOSPHERE   : ");
    con.writeInt(target.atmosphereClass);
    con.endLine();
    writeAt(con, 40, 12, 2, "PLANET COORDINATES    : ");
    con.writeInt(target.column - 40);
    con.write(" , ");
    con.writeInt(target.row);
    con.endLine();
    writeAt(con, 40, 22, 2, "CURRENT CONTROLLER    : ");
    con.writeRaw(g.state.player(target.owner).name.view());
    con.endLine();
    writeAt(con, 40, 23, 2, "DISTANCE FROM PLANET ");
    con.writeChar(static_cast<std::uint8_t>(launch.letter));
    con.write(": ");
    con.writeInt(distance);
    con.write(" YEARS");
    con.endLine();
    writeAt(con, 40, 14, 2, "ATMOSPHERIC CONTENTS---");
    con.endLine();
    writePercentage(con, 15, "OXYGEN   : ", target.oxygen);
    writePercentage(con, 16, "NITROGEN : ", target.nitrogen);
    writePercentage(con, 17, "CO2      : ", target.carbonDioxide);
    writePercentage(con, 18, "OTHER    : ", target.otherGases);
}

}  // namespace

void planetaryProbe(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    clearPanelWithTitle(con, "─══PLANETARY PROBE══─");

    bool launched = false;
    s.fromLetter = static_cast<char>(askPlanetLetter(con, 4, "LAUNCH FROM    :  ", [&](std::uint8_t c) {
        int i = planetIndexOf(c);
        return c == kEnter || (i != 0 && s.planet(i).owner == s.currentPlayer);
    }));
    if (s.fromLetter != kEnter) {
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
        int flightSeconds = distance + g.random(distance);

        flyProbe(g, flightSeconds);
        Planet& target = s.planet(s.toPlanet);
        target.probed = true;
        showStatic(g);
        con.clearScreen();
        con.setTextColour(0);
        con.clearScreen();
        showStarfield(g);
        paintPlanetPicture(con, target.probeColour);
        showReadings(g, target, s.planet(s.fromPlanet), distance);
    }

    // Enter also closes an abandoned probe; only the report clears the screen.
    con.waitForEnter();
    if (launched) {
        con.setTextColour(0);
        con.clearScreen();
    }
    showPlayerMap(g);
}

void probeHistory(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    clearPanelWithTitle(con, "─═══PROBE HISTORY═══─");
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (p.destroyed()) continue;
        con.moveCursor(p.column, p.row);
        con.setTextColour(sideColour(p.owner));
        if (p.probed) {
            con.writeInt(p.atmosphereClass);
        } else {
            con.write("-");
        }
    }
    promptAndWaitForEnter(con, 13, 24);
    showPlayerMap(g);
}

}  // namespace nebula
