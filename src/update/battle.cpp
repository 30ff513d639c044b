// A fleet reaching a planet of another side fights it until one side has
// no ships left; the planet fires first in every exchange.
#include <string>

#include "core/drawing.h"
#include "core/panel.h"
#include "core/text.h"
#include "update/update.h"

namespace nebula {

namespace {

// Writes the floor of 0 back into the planet itself, so the equality test that ends the battle
// also catches a count that fell below zero.
void clampCounts(Planet& planet, int k) {
    if (planet.fleetShips[k] < 0) planet.fleetShips[k] = 0;
    if (planet.ships < 0) planet.ships = 0;
}

// The outcome of a battle on row 8: the chime sounds with the cursor already
// where the line goes.
void announce(Game& g, int colour, const std::string& text) {
    g.con.moveCursor(1, 8);
    g.con.setTextColour(colour);
    playChime(g);
    rawLineAt(g.con, 1, 8, colour, text);
}

void statusPause(Game& g, int p, int k) {
    showBattleStatus(g, p, k);
    g.con.delay(50 + g.random(100));
}

}  // namespace

// Changes state as well as drawing: negative counts are set to 0 first. Equal counts leave both
// sides on black.
void showBattleStatus(Game& g, int p, int k) {
    Console& con = g.con;
    Planet& planet = g.state.planet(p);
    clampCounts(planet, k);
    const int attacker = planet.fleetOwner[k];
    const int fleet = planet.fleetShips[k];

    // The attacker above, the defender below; the larger side's count on magenta.
    con.setBackground(kBlack);
    rawLineAt(con, 1, 4, sideColour(attacker), g.state.player(attacker).rankAndName());
    con.setBackground(fleet > planet.ships ? kMagenta : kBlack);
    con.lineAt(5, 5, kWhite, formatInt(fleet, 4));

    con.setBackground(kBlack);
    rawLineAt(con, 15, 11, sideColour(planet.owner), g.state.player(planet.owner).rankAndName());
    con.setBackground(planet.ships > fleet ? kMagenta : kBlack);
    con.lineAt(25, 12, kWhite, formatInt(planet.ships, 4));
    con.setBackground(kBlack);
}

// The fleet's losses grow with the planet's ships: 100 ships with d = 10 give q = 10, and rolls of
// 2 and 6 make 2 + 6 + 1 = 9.
void defenderVolley(Game& g, int p, int k) {
    Planet& planet = g.state.planet(p);
    const int d = 8 + g.random(5);
    const int q = planet.ships / d;
    // Rolled in a statement of its own, since C++ doesn't fix the order of two calls within one
    // sum.
    const int base = g.random(5);
    int losses = base + g.random(q) + 1;
    if (planet.fleetShips[k] < losses) losses = planet.fleetShips[k];
    // Ships go one at a time with a redraw after each, so the panel counts down to the result.
    for (int n = 0; n < losses; ++n) {
        --planet.fleetShips[k];
        g.beep(137 + g.random(450), 10);
        showBattleStatus(g, p, k);
        g.con.delay(g.random(50));
    }
    g.con.silence();
}

// Mirrors the defender's volley, but the base roll is below 3 instead of 5, so equal forces favour
// the planet.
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
        // Each sweep climbs from 15 x 70 = 1050 Hz to 15 x 120 = 1800 Hz.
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
        // The fleet fires with what the planet's volley left it; once wiped out it doesn't fire,
        // so both sides can't fall in the same exchange.
        if (planet.fleetShips[k] > 0) attackerVolley(g, p, k);
        statusPause(g, p, k);
        clampCounts(planet, k);
        over = planet.fleetShips[k] == 0 || planet.ships == 0;
        showBattleStatus(g, p, k);
    }

    const int attacker = planet.fleetOwner[k];
    const std::string attackerName = s.player(attacker).rankAndName();
    const auto nextYear = static_cast<std::int16_t>(s.year + 1);
    if (planet.fleetShips[k] > 0) {
        planet.owner = static_cast<std::int16_t>(attacker);
        // The survivors become the garrison, which must be copied before the slot is emptied
        // below.
        planet.ships = planet.fleetShips[k];
        planet.shipsAvailable = planet.ships;
        announce(g, kLightGreen, attackerName + " TAKES OVER!");
        g.con.lineAt(9, 9, kYellow,
                     formatInt(planet.production, 2) +
                         (attacker == kComputer ? " PRODUCTION TAKEN!" : " PRODUCTION GAINED!"));
    } else {
        // Landings add to shipsAvailable and copy it over ships, so a stale value here would bring
        // the fallen defenders back.
        planet.shipsAvailable = planet.ships;
        announce(g, kLightRed, attackerName + " IS THWARTED!");
    }
    s.shipLog[p] = {planet.ships, nextYear};
    // After a victory the owners match, and landingsAndBattles tests for a landing next; ships
    // left in the slot would be added a second time.
    planet.fleetShips[k] = 0;

    g.con.setBackground(kBlack);
    promptAndWaitForEnter(g.con);
    // Runs after the change of owner, so the letter takes the winner's colour.
    restorePlanetGlyph(g, p);
    clearPanel(g);
    g.con.delay(1000);
}

}  // namespace nebula
