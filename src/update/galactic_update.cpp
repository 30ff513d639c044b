// The yearly update: drift and production, the fleet countdown, black holes,
// landings and battles, photon storms and novae, and the year-end
// bookkeeping; plus the screen pieces its reports share.
#include <string>

#include "core/drawing.h"
#include "core/panel.h"
#include "map/map.h"
#include "update/update.h"

namespace nebula {

namespace {

// The change list of the production screen starts on row 4; rows 4..24
// hold 21 lines.
constexpr int kFirstChangeRow = 4;
constexpr int kChangeRows = 21;

// A drift step: -1, 0 or +1, with 0 for most rolls.
int driftStep(Game& g) {
    int d = g.random(9) - 5;
    return (d < -1 || d > 1) ? 0 : d;
}

bool sharesCellWithEarlierPlanet(const GameState& s, int i) {
    const Planet& p = s.planet(i);
    for (int j = 1; j < i; ++j) {
        const Planet& q = s.planet(j);
        if (!q.destroyed() && q.column == p.column && q.row == p.row) return true;
    }
    return false;
}

// Moves an existing planet by at most one cell, again and again until no
// earlier planet stands on the cell reached, drawing its circle each step.
void driftPlanet(Game& g, int i) {
    Planet& p = g.state.planet(i);
    do {
        g.con.writeAt(p.column, p.row, kBlack, " ");
        p.column = static_cast<std::int16_t>(p.column + driftStep(g));
        p.row = static_cast<std::int16_t>(p.row + driftStep(g));
        p.column = std::clamp<std::int16_t>(p.column, 40, 79);
        p.row = std::clamp<std::int16_t>(p.row, 1, 24);
        writeCharAt(g.con, p.column, p.row, sideColour(p.owner), glyph::kCircle);
        g.con.delay(100);
    } while (sharesCellWithEarlierPlanet(g.state, i));
}

// The n-th production change of the year goes on row 3 + n. A year can
// bring more changes than the 21 rows 4..24 hold; the later ones start
// again from row 4, over the earlier lines, so the list never scrolls the
// screen or runs into the map.
int changeRow(int n) { return kFirstChangeRow + (n - 1) % kChangeRows; }

void productionModifications(Game& g) {
    GameState& s = g.state;
    clearPanel(g);
    g.con.lineAt(2, 2, kWhite, "──══PRODUCTION MODIFICATIONS══──");
    int changes = 0;
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        if (!p.destroyed()) driftPlanet(g, i);

        addShips(p.shipsAvailable, p.production);
        p.ships = p.shipsAvailable;

        s.eventRoll = static_cast<std::int16_t>(g.random(100));
        const int oldProduction = p.production;
        if (s.eventRoll == 99 && !p.destroyed()) ++p.production;
        if ((s.eventRoll == 0 || s.eventRoll == 1) && !p.destroyed()) --p.production;
        if (p.production < 0) p.production = 0;

        if (p.production != oldProduction) {
            ++changes;
            const auto arrow = static_cast<char>(p.production > oldProduction ? glyph::kUp : glyph::kDown);
            g.con.lineAt(1, changeRow(changes), sideColour(p.owner),
                         std::string("PLANET: ") + p.letter + "     CHANGE: " + arrow);
        }
    }
    g.con.delay(2000);

    // One past the last human: a neutral map with no viewer's planets.
    g.con.setBackground(kBlack);
    ++s.currentPlayer;
    showPlayerMap(g);
    --s.currentPlayer;
}

void countDownFleets(GameState& s) {
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        for (int k = 1; k <= p.fleetCount; ++k) {
            if (p.fleetEta[k] >= 0) --p.fleetEta[k];
        }
    }
}

void blackHoles(Game& g) {
    GameState& s = g.state;
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        if (p.destroyed() || p.fleetCount <= 0) continue;
        for (int k = 1; k <= p.fleetCount; ++k) {
            s.eventRoll = static_cast<std::int16_t>(1 + g.random(100));
            if (s.eventRoll == 100 && p.fleetShips[k] > 0) blackHole(g, i, k);
        }
    }
}

// Fleets act in slot order, each against the planet as the one before
// left it.
void landingsAndBattles(Game& g) {
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = g.state.planet(i);
        const int n = p.fleetCount;
        for (int k = 1; k <= n; ++k) {
            if (p.fleetEta[k] < 0 && p.fleetShips[k] > 0 && p.fleetOwner[k] != p.owner) fightBattle(g, i, k);
            if (p.fleetEta[k] < 0 && p.fleetShips[k] > 0 && p.fleetOwner[k] == p.owner) landFleet(g, i, k);
        }
    }
}

void stormsAndNovae(Game& g) {
    GameState& s = g.state;
    for (int i = 1; i <= kPlanetCount; ++i) {
        s.eventRoll = static_cast<std::int16_t>(1 + g.random(100));
        if (s.planet(i).destroyed()) continue;
        if (s.eventRoll == 100) {
            photonStorm(g, i);
        } else if (s.eventRoll == 1) {
            s.eventRoll = static_cast<std::int16_t>(1 + g.random(100));
            if (s.eventRoll > 94) nova(g, i);
        }
    }
}

void yearEnd(Game& g) {
    GameState& s = g.state;
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        p.shipsAvailable = p.ships;
        s.shipsShown[i] = p.ships;
    }
    clearPanel(g);
    const int nextYear = s.year + 1;
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner > 0) s.shipLog[i] = {s.planet(i).ships, static_cast<std::int16_t>(nextYear)};
    }
    g.tone(2500);
    g.con.delay(50);
    g.tone(4000);
    g.con.delay(75);
    g.con.silence();
    g.con.lineAt(7, 12, kLightBlue, "──══GALACTIC UPDATE══──");
    g.con.lineAt(14, 14, kCyan, "YEAR " + std::to_string(nextYear));
    g.con.delay(1000);
    clearPanel(g);

    int held = 0;
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner > 0) ++held;
    }
    s.humanPlanets = static_cast<std::int16_t>(held);
    compactFleetSlots(s);
}

}  // namespace

void galacticUpdate(Game& g) {
    productionModifications(g);
    countDownFleets(g.state);
    clearPanel(g);
    g.con.delay(1000);
    blackHoles(g);
    landingsAndBattles(g);
    stormsAndNovae(g);
    yearEnd(g);
}

void clearPanel(Game& g) { blankPanelRows(g.con, 1, 24); }

void wipePanelWithTones(Game& g) {
    for (int row = 1; row <= 24; ++row) {
        g.con.setBackground(kBlack);
        g.con.setTextColour(kBlack);
        writeBlanksAt(g.con, 1, row, kPanelWidth);
        g.con.endLine();
        g.beep(500 + g.random(1000), 15);
    }
}

void drawStarfield(Game& g) {
    for (int n = 0; n < 50; ++n) {
        const int column = 1 + g.random(36);
        const int row = 1 + g.random(20);
        g.con.moveCursor(column, row);
        drawStar(g);
    }
}

void drawPlanetPicture(Game& g, int p) { paintPlanetPicture(g.con, g.state.planet(p).probeColour); }

void flashPlanet(Game& g, int p) {
    const Planet& planet = g.state.planet(p);
    const auto letter = static_cast<std::uint8_t>(planet.letter);
    g.con.setBackground(kLightGrey);
    writeCharAt(g.con, planet.column, planet.row, blinking(kYellow), letter);
    g.beep(800, 100);
    g.con.delay(100);
    g.con.setBackground(kMagenta);
    writeCharAt(g.con, planet.column, planet.row, blinking(kYellow), letter);
}

void openEventScreen(Game& g, int p) {
    flashPlanet(g, p);
    wipePanelWithTones(g);
    drawStarfield(g);
    drawPlanetPicture(g, p);
}

void restorePlanetGlyph(Game& g, int p) {
    const Planet& planet = g.state.planet(p);
    g.con.setBackground(kBlack);
    writeCharAt(g.con, planet.column, planet.row, sideColour(planet.owner),
                static_cast<std::uint8_t>(planet.letter));
}

}  // namespace nebula
