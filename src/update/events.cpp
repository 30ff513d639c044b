// The accidents of the year: black holes swallow ships of fleets in flight,
// photon storms destroy ships on a planet, novae destroy planets for good.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/drawing.h"
#include "core/panel.h"
#include "core/text.h"
#include "update/update.h"

namespace nebula {

namespace {

std::string planetName(const Planet& planet) { return std::string("PLANET ") + planet.letter; }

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
    Console& con = g.con;
    Planet& planet = s.planet(p);
    wipePanelWithTones(g);
    drawStarfield(g);

    playRisingSweeps(g);

    const std::string name = s.player(planet.fleetOwner[k]).name.str();
    con.lineAt(1, 4, kWhite, "A FLEET OF SHIPS SENT BY:");
    rawLineAt(con, (kPanelWidth - static_cast<int>(name.size())) / 2, 6, kYellow, name);
    con.writeAt(1, 8, kWhite, "HEADED FOR ");
    con.lineAt(12, 8, kYellow, planetName(planet));
    con.lineAt(1, 10, kWhite, "HAS BEEN ENGULFED BY A BLACK HOLE!");
    con.delay(1000);

    const int lost = 1 + g.random(planet.fleetShips[k]);
    con.lineAt(11, 14, kYellow, formatInt(lost, 3) + " SHIPS LOST!");
    planet.fleetShips[k] = static_cast<std::int16_t>(std::max(0, planet.fleetShips[k] - lost));

    con.delay(3000);
    clearPanel(g);
    con.delay(1000);
}

void photonStorm(Game& g, int p) {
    Planet& planet = g.state.planet(p);
    openEventScreen(g, p);
    fallingSweeps(g, 30, 10);

    g.con.lineAt(15, 3, kWhite, planetName(planet));
    g.con.lineAt(9, 5, kLightGrey, "HIT BY PHOTON STORM!");
    g.con.delay(300);

    int destroyed = 1 + g.random(planet.ships);
    if (destroyed > planet.ships) destroyed = planet.ships;
    g.con.lineAt(9, 9, kLightGrey, formatInt(destroyed, 2) + " SHIPS DESTROYED!");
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

    // The letter burns out on the map: (text, background) step by step.
    constexpr std::array<std::pair<Colour, Colour>, 4> kBurn = {
        {{kWhite, kBrown}, {kLightGrey, kBrown}, {kDarkGrey, kBlack}, {kBlack, kBlack}}};
    for (const auto& [colour, background] : kBurn) {
        g.con.setBackground(background);
        writeCharAt(g.con, planet.column, planet.row, colour, static_cast<std::uint8_t>(planet.letter));
        g.con.delay(400);
    }

    g.con.lineAt(15, 3, kWhite, planetName(planet));
    g.con.lineAt(9, 5, kLightGrey, "DESTROYED BY NOVA!!");
    g.con.delay(300);
    rawLineAt(g.con, 1, 9, kWhite, s.player(planet.owner).name.str() + " HAS LOST...");
    g.con.lineAt(12, 11, kYellow, formatInt(planet.ships, 4) + " SHIPS AND");
    g.con.lineAt(12, 13, kYellow, formatInt(planet.production, 2) + " PRODUCTION!");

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
