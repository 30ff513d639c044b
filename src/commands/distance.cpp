// F3, the distance finder: travel years between any two planets that exist.
#include "commands/commands.h"
#include "commands/planet_prompt.h"
#include "core/panel.h"
#include "map/map.h"

namespace nebula {

void distanceFinder(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    blankPanelRows(con, 1, 24, 0);
    con.moveCursor(8, 1);
    con.setBackground(5);
    con.setTextColour(15);
    con.write("─══DISTANCE FINDER══─");
    con.endLine();
    con.setTextColour(2);
    con.setBackground(0);

    auto exists = [&](std::uint8_t c) {
        int i = planetIndexOf(c);
        return i != 0 && !s.planet(i).destroyed();
    };
    s.fromLetter = static_cast<char>(askPlanetLetter(con, 4, "FROM PLANET: ", exists));
    s.toLetter = static_cast<char>(askPlanetLetter(con, 7, "TO PLANET  : ", exists));
    s.fromPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.fromLetter)));
    s.toPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.toLetter)));
    travelTimeBetween(s, s.fromPlanet, s.toPlanet);

    con.moveCursor(1, 15);
    con.setTextColour(15);
    con.write("DISTANCE: ");
    con.writeInt(s.travelYears);
    con.write(" YEARS");
    con.endLine();
    promptAndWaitForEnter(con, 13, 24);
}

}  // namespace nebula
