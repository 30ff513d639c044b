// A fleet reaching a planet of its own side lands and joins its ships.
#include "core/panel.h"
#include "update/update.h"

namespace nebula {

namespace {

void writeLetter(Game& g, const Planet& planet) {
    g.con.write("PLANET ");
    g.con.writeChar(static_cast<std::uint8_t>(planet.letter));
}

}  // namespace

void landFleet(Game& g, int p, int k) {
    GameState& s = g.state;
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

    if (planet.owner > 0) {
        g.con.moveCursor(3, 5);
        g.con.setTextColour(15);
        g.con.writeRaw(s.player(planet.owner).name.view());
        g.con.write("...");
        g.con.endLine();
        g.con.moveCursor(7, 9);
        g.con.setTextColour(14);
        g.con.writeInt(n, 3);
        g.con.write(" ");
        g.con.setTextColour(2);
        g.con.write("SHIPS HAVE ARRIVED AT");
        g.con.endLine();
        g.con.moveCursor(15, 13);
        writeLetter(g, planet);
        g.con.endLine();
    } else {
        g.con.moveCursor(6, 3);
        g.con.setTextColour(4);
        g.con.write("INTELLIGENCE REPORTS THAT");
        g.con.endLine();
        g.con.moveCursor(14, 6);
        g.con.setTextColour(14);
        g.con.writeInt(n, 3);
        g.con.write(" SHIPS");
        g.con.endLine();
        g.con.moveCursor(13, 9);
        g.con.setTextColour(4);
        g.con.write("HAVE ARRIVED AT");
        g.con.endLine();
        g.con.moveCursor(15, 12);
        g.con.setTextColour(14);
        writeLetter(g, planet);
        g.con.endLine();
    }
    promptAndWaitForEnter(g.con);

    g.con.setTextColour(0);
    clearPanel(g);
    restorePlanetGlyph(g, p);
    g.con.delay(1000);
}

}  // namespace nebula
