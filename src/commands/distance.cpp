// F3, the distance finder: travel years between any two planets that exist.
#include <string>

#include "commands/commands.h"
#include "commands/planet_prompt.h"
#include "core/panel.h"
#include "map/map.h"

namespace nebula {

void distanceFinder(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    blankPanelRows(con, 1, 24);
    panelTitle(con, 8, "─══DISTANCE FINDER══─");
    con.setTextColour(kGreen);

    // Index 0 stands for a character that is no planet letter, so it is ruled out before planet(i)
    // is read. Unlike the probe's prompts, the test has no branch that lets Enter through.
    auto exists = [&](std::uint8_t c) {
        int i = planetIndexOf(c);
        return i != 0 && !s.planet(i).destroyed();
    };
    s.fromLetter = static_cast<char>(askPlanetLetter(con, 4, "FROM PLANET: ", exists));
    s.toLetter = static_cast<char>(askPlanetLetter(con, 7, "TO PLANET  : ", exists));
    s.fromPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.fromLetter)));
    s.toPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.toLetter)));
    // Called for the s.travelYears it leaves behind, which the next line prints; its return value
    // is not used.
    travelTimeBetween(s, s.fromPlanet, s.toPlanet);

    con.lineAt(1, 15, kWhite, "DISTANCE: " + std::to_string(s.travelYears) + " YEARS");
    promptAndWaitForEnter(con, 13, 24);
}

}  // namespace nebula
