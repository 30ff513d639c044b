// A fleet reaching a planet of another side fights it until one side has
// no ships left; the planet fires first in every exchange.
#include "core/drawing.h"
#include "core/panel.h"
#include "update/update.h"

namespace nebula {

namespace {

void clampCounts(Planet& planet, int k) {
    if (planet.fleetShips[k] < 0) planet.fleetShips[k] = 0;
    if (planet.ships < 0) planet.ships = 0;
}

void writeRankAndName(Game& g, int player) {
    g.con.writeRaw(g.state.player(player).rank.view());
    g.con.write(" ");
    g.con.writeRaw(g.state.player(player).name.view());
}

void statusPause(Game& g, int p, int k) {
    showBattleStatus(g, p, k);
    g.con.delay(50 + g.random(100));
}

}  // namespace

void showBattleStatus(Game& g, int p, int k) {
    Planet& planet = g.state.planet(p);
    clampCounts(planet, k);
    const int attacker = planet.fleetOwner[k];

    g.con.setBackground(0);
    g.con.moveCursor(1, 4);
    g.con.setTextColour(sideColour(attacker));
    writeRankAndName(g, attacker);
    g.con.endLine();
    g.con.moveCursor(5, 5);
    g.con.setTextColour(15);
    g.con.setBackground(planet.fleetShips[k] > planet.ships ? 5 : 0);
    g.con.writeInt(planet.fleetShips[k], 4);
    g.con.endLine();

    g.con.setBackground(0);
    g.con.moveCursor(15, 11);
    g.con.setTextColour(sideColour(planet.owner));
    writeRankAndName(g, planet.owner);
    g.con.endLine();
    g.con.moveCursor(25, 12);
    g.con.setTextColour(15);
    g.con.setBackground(planet.ships > planet.fleetShips[k] ? 5 : 0);
    g.con.writeInt(planet.ships, 4);
    g.con.endLine();
    g.con.setBackground(0);
}

void defenderVolley(Game& g, int p, int k) {
    Planet& planet = g.state.planet(p);
    const int d = 8 + g.random(5);
    const int q = planet.ships / d;
    const int base = g.random(5);
    int losses = base + g.random(q) + 1;
    if (planet.fleetShips[k] < losses) losses = planet.fleetShips[k];
    for (int n = 0; n < losses; ++n) {
        --planet.fleetShips[k];
        g.beep(137 + g.random(450), 10);
        showBattleStatus(g, p, k);
        g.con.delay(g.random(50));
    }
    g.con.silence();
}

void attackerVolley(Game& g, int p, int k) {
    Planet& planet = g.state.planet(p);
    const int d = 8 + g.random(5);
    const int q = planet.fleetShips[k] / d;
    const int base = g.random(3);
    int losses = base + g.random(q) + 1;
    if (planet.ships < losses) losses = planet.ships;
    for (int n = 0; n < losses; ++n) {
        --planet.ships;
        g.beep(37 + g.random(150), 10);
        showBattleStatus(g, p, k);
        g.con.delay(g.random(50));
    }
    g.con.silence();
}

void fightBattle(Game& g, int p, int k) {
    GameState& s = g.state;
    Planet& planet = s.planet(p);
    openEventScreen(g, p);

    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int f = 70; f <= 120; ++f) {
            g.tone(15 * f);
            g.con.delay(5);
        }
        g.con.silence();
    }
    showBattleStatus(g, p, k);
    g.con.delay(500 + g.random(1000));

    bool over = false;
    while (!over) {
        statusPause(g, p, k);
        if (planet.ships > 0) defenderVolley(g, p, k);
        statusPause(g, p, k);
        if (planet.fleetShips[k] > 0) attackerVolley(g, p, k);
        statusPause(g, p, k);
        clampCounts(planet, k);
        over = planet.fleetShips[k] == 0 || planet.ships == 0;
        showBattleStatus(g, p, k);
    }

    const int attacker = planet.fleetOwner[k];
    const auto nextYear = static_cast<std::int16_t>(s.year + 1);
    if (planet.fleetShips[k] > 0) {
        planet.owner = static_cast<std::int16_t>(attacker);
        planet.ships = planet.fleetShips[k];
        planet.shipsAvailable = planet.ships;
        g.con.moveCursor(1, 8);
        g.con.setTextColour(10);
        playChime(g);
        writeRankAndName(g, attacker);
        g.con.write(" TAKES OVER!");
        g.con.endLine();
        g.con.moveCursor(9, 9);
        g.con.setTextColour(14);
        g.con.writeInt(planet.production, 2);
        g.con.write(attacker == kComputer ? " PRODUCTION TAKEN!" : " PRODUCTION GAINED!");
        g.con.endLine();
    } else {
        planet.shipsAvailable = planet.ships;
        g.con.moveCursor(1, 8);
        g.con.setTextColour(12);
        playChime(g);
        writeRankAndName(g, attacker);
        g.con.write(" IS THWARTED!");
        g.con.endLine();
    }
    s.shipLog[p] = {planet.ships, nextYear};
    planet.fleetShips[k] = 0;

    g.con.setBackground(0);
    promptAndWaitForEnter(g.con);
    restorePlanetGlyph(g, p);
    clearPanel(g);
    g.con.delay(1000);
}

}  // namespace nebula
