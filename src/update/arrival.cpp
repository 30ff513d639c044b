// A fleet reaching a planet of its own side lands and joins its ships.
#include <string>

#include "core/panel.h"
#include "core/text.h"
#include "update/update.h"

namespace nebula {

void landFleet(Game& g, int p, int k) {
    GameState& s = g.state;
    Console& con = g.con;
    Planet& planet = s.planet(p);
    openEventScreen(g, p);

    const int n = planet.fleetShips[k];
    // The human players' shared sighting grows by the landed ships; like
    // every ship count it stops at 32767, which also keeps it clear of the
    // "never seen" and "nova" marks below 0.
    ShipSighting& seen = s.shipLog[p];
    if (seen.seenShips == kNeverSeen) seen.seenShips = 0;
    addShips(seen.seenShips, n);
    seen.seenYear = static_cast<std::int16_t>(s.year + 1);
    planet.fleetShips[k] = 0;
    addShips(planet.shipsAvailable, n);
    planet.ships = planet.shipsAvailable;

    const std::string where = std::string("PLANET ") + planet.letter;
    if (planet.owner > 0) {
        rawLineAt(con, 3, 5, kWhite, s.player(planet.owner).name.str() + "...");
        const std::string ships = formatInt(n, 3) + " ";  // a larger count pushes the text on
        con.writeAt(7, 9, kYellow, ships);
        con.lineAt(7 + static_cast<int>(ships.size()), 9, kGreen, "SHIPS HAVE ARRIVED AT");
        con.lineAt(15, 13, kGreen, where);
    } else {
        con.lineAt(6, 3, kRed, "INTELLIGENCE REPORTS THAT");
        con.lineAt(14, 6, kYellow, formatInt(n, 3) + " SHIPS");
        con.lineAt(13, 9, kRed, "HAVE ARRIVED AT");
        con.lineAt(15, 12, kYellow, where);
    }
    promptAndWaitForEnter(con);

    con.setTextColour(kBlack);
    clearPanel(g);
    restorePlanetGlyph(g, p);
    con.delay(1000);
}

}  // namespace nebula
