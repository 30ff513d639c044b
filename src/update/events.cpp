// The accidents of the year: black holes swallow ships of fleets in flight,
// photon storms destroy ships on a planet, novae destroy planets for good.
#include <algorithm>

#include "core/drawing.h"
#include "update/update.h"

namespace nebula {

namespace {

void writePlanetHeading(Game& g, const Planet& planet) {
    g.con.moveCursor(15, 3);
    g.con.setTextColour(15);
    g.con.write("PLANET ");
    g.con.writeChar(static_cast<std::uint8_t>(planet.letter));
    g.con.endLine();
}

// Three falling sweeps of 10 ms tones, from 100 x `from` Hz down to
// 100 x `to` Hz.
void fallingSweeps(Game& g, int from, int to) {
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int f = from; f >= to; --f) {
            g.tone(100 * f);
            g.con.delay(10);
        }
        g.con.silence();
    }
}

}  // namespace

void blackHole(Game& g, int p, int k) {
    GameState& s = g.state;
    Planet& planet = s.planet(p);
    wipePanelWithTones(g);
    drawStarfield(g);

    playRisingSweeps(g);

    g.con.moveCursor(1, 4);
    g.con.setTextColour(15);
    g.con.write("A FLEET OF SHIPS SENT BY:");
    g.con.endLine();
    const auto name = s.player(planet.fleetOwner[k]).name.view();
    g.con.setTextColour(14);
    g.con.moveCursor((38 - static_cast<int>(name.size())) / 2, 6);
    g.con.writeRaw(name);
    g.con.endLine();
    g.con.moveCursor(1, 8);
    g.con.setTextColour(15);
    g.con.write("HEADED FOR ");
    g.con.setTextColour(14);
    g.con.write("PLANET ");
    g.con.writeChar(static_cast<std::uint8_t>(planet.letter));
    g.con.endLine();
    g.con.setTextColour(15);
    g.con.moveCursor(1, 10);
    g.con.write("HAS BEEN ENGULFED BY A BLACK HOLE!");
    g.con.endLine();
    g.con.delay(1000);

    const int lost = 1 + g.random(planet.fleetShips[k]);
    g.con.moveCursor(11, 14);
    g.con.setTextColour(14);
    g.con.writeInt(lost, 3);
    g.con.write(" SHIPS LOST!");
    g.con.endLine();
    planet.fleetShips[k] = static_cast<std::int16_t>(std::max(0, planet.fleetShips[k] - lost));

    g.con.delay(3000);
    clearPanel(g);
    g.con.delay(1000);
}

void photonStorm(Game& g, int p) {
    Planet& planet = g.state.planet(p);
    openEventScreen(g, p);
    fallingSweeps(g, 30, 10);

    writePlanetHeading(g, planet);
    g.con.moveCursor(9, 5);
    g.con.setTextColour(7);
    g.con.write("HIT BY PHOTON STORM!");
    g.con.endLine();
    g.con.delay(300);

    int destroyed = 1 + g.random(planet.ships);
    if (destroyed > planet.ships) destroyed = planet.ships;
    g.con.moveCursor(9, 9);
    g.con.writeInt(destroyed, 2);
    g.con.write(" SHIPS DESTROYED!");
    g.con.endLine();
    planet.ships = static_cast<std::int16_t>(planet.ships - destroyed);

    g.con.delay(1500);
    clearPanel(g);
    restorePlanetGlyph(g, p);
    g.con.delay(1000);
}

void nova(Game& g, int p) {
    GameState& s = g.state;
    Planet& planet = s.planet(p);
    openEventScreen(g, p);
    fallingSweeps(g, 50, 5);

    // The letter burns out on the map.
    constexpr int burn[4][2] = {{15, 6}, {7, 6}, {8, 0}, {0, 0}};
    for (const auto& [colour, background] : burn) {
        g.con.moveCursor(planet.column, planet.row);
        g.con.setTextColour(colour);
        g.con.setBackground(background);
        g.con.writeChar(static_cast<std::uint8_t>(planet.letter));
        g.con.delay(400);
    }

    writePlanetHeading(g, planet);
    g.con.moveCursor(9, 5);
    g.con.setTextColour(7);
    g.con.write("DESTROYED BY NOVA!!");
    g.con.endLine();
    g.con.delay(300);
    g.con.moveCursor(1, 9);
    g.con.setTextColour(15);
    g.con.writeRaw(s.player(planet.owner).name.view());
    g.con.write(" HAS LOST...");
    g.con.endLine();
    g.con.moveCursor(12, 11);
    g.con.setTextColour(14);
    g.con.writeInt(planet.ships, 4);
    g.con.write(" SHIPS AND");
    g.con.endLine();
    g.con.moveCursor(12, 13);
    g.con.writeInt(planet.production, 2);
    g.con.write(" PRODUCTION!");
    g.con.endLine();

    planet.ships = 0;
    planet.owner = kDestroyed;
    s.shipLog[p] = {kNovaSeen, static_cast<std::int16_t>(s.year + 1)};
    --s.planetsRemaining;
    g.con.delay(2500);
    planet.column = -1;
    planet.row = -1;

    // Every fleet on its way there is lost with it. Slots above the count
    // keep what they held, as in every planet record.
    for (int k = 1; k <= std::clamp<int>(planet.fleetCount, 0, kFleetSlots); ++k) {
        planet.fleetShips[k] = 0;
        planet.fleetEta[k] = 0;
    }
    planet.fleetCount = 0;

    clearPanel(g);
    g.con.delay(1000);
}

}  // namespace nebula
