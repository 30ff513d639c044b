// Drawing random galaxies until one is rich enough and the players keep it.
#include <array>
#include <string>

#include "core/panel.h"
#include "core/text.h"
#include "game/new_game.h"
#include "map/map.h"

namespace nebula {

namespace {

constexpr int kGalaxiesPerPass = 100;

// The band of map rows (six rows each, counted from 1) of each player's home planet.
constexpr std::array<int, kMaxHumans + 1> kHomeBand = {0, 1, 4, 2, 3};

// A uniform integer 0..n inclusive.
int upTo(Game& g, int n) { return g.random(n + 1); }

void drawAtmosphere(Game& g, Planet& p, bool home) {
    if (home) {
        p.oxygen = upTo(g, 8999) / 1000.0 + 20 + 0.01;
        p.carbonDioxide = upTo(g, 2999) / 1000.0 + 0.01;
        p.nitrogen = 100 - p.oxygen - p.carbonDioxide - upTo(g, 2999) / 1000.0;
        p.otherGases = 100 - p.oxygen - p.carbonDioxide - p.nitrogen;
        return;
    }
    const int a = p.atmosphereClass;
    const int c = 10 - a;
    do {
        p.oxygen = (1500 * c + upTo(g, 2999) - 1000) / 1000.0 + 10;
        p.carbonDioxide = (10 * a + upTo(g, 60 * a - 1)) / 1000.0;
        p.nitrogen = (1700 * c + upTo(g, 2999) - 1000) / 1000.0 + 60;
        p.otherGases = 100 - p.oxygen - p.carbonDioxide - p.nitrogen;
    } while (p.otherGases < 0 || p.nitrogen < 0 || p.oxygen < 0 || p.carbonDioxide < 0);
}

int drawProduction(Game& g, const Planet& p, bool home) {
    if (home) return 11 + upTo(g, 4);
    int production = (10 - p.atmosphereClass) + upTo(g, 4) - 3;
    if (production < 0) production = 0;
    const int roll = 1 + upTo(g, 99);
    if (roll > 94) production = 2 * production + upTo(g, 2 * production - 1);
    if (roll <= 4) production = 0;
    return production;
}

int drawShips(Game& g, const Planet& p, bool home) {
    if (home) return 225 + upTo(g, 99);
    // Two statements: the order of the operands of + is not fixed in C++,
    // and the first part must be drawn first.
    const int first = upTo(g, 24);
    const int ships = first + upTo(g, 9 * p.production - 1) - 10;
    return ships > 0 ? ships : 0;
}

// Draws planet i in full, again and again while it lands on an earlier
// planet's cell.
void drawPlanet(Game& g, int i) {
    GameState& s = g.state;
    Planet& p = s.planet(i);
    const bool home = i <= s.humanCount;
    bool collides = false;
    do {
        p.letter = static_cast<char>('A' + i - 1);
        p.probed = false;
        p.column = static_cast<std::int16_t>(40 + upTo(g, 38));
        if (home) {
            p.row =
                static_cast<std::int16_t>(6 * (kHomeBand[static_cast<std::size_t>(i)] - 1) + 1 + upTo(g, 5));
            p.probed = true;
        } else {
            p.row = static_cast<std::int16_t>(1 + upTo(g, 22));
        }
        p.atmosphereClass = static_cast<std::int16_t>(home ? 2 : 1 + upTo(g, 8));
        drawAtmosphere(g, p, home);
        p.sizeClass = static_cast<std::int16_t>(1 + upTo(g, 4));
        p.fleetCount = 0;
        p.diameterKm = 1000 * p.sizeClass + upTo(g, 2499) + 4000;
        p.owner = static_cast<std::int16_t>(home ? i : kComputer);
        p.production = static_cast<std::int16_t>(drawProduction(g, p, home));
        p.ships = static_cast<std::int16_t>(drawShips(g, p, home));
        s.shipsShown[static_cast<std::size_t>(i)] = p.ships;
        p.probeColour = static_cast<std::int16_t>(kBlue + upTo(g, kYellow - kBlue));  // blue to yellow
        p.fleetShips.fill(0);
        p.fleetEta.fill(0);
        p.fleetOwner.fill(0);
        p.shipsAvailable = p.ships;
        collides = false;
        for (int j = 1; j < i; ++j) {
            const Planet& earlier = s.planet(j);
            if (earlier.column == p.column && earlier.row == p.row) collides = true;
        }
    } while (collides);
    s.totalProduction = static_cast<std::int16_t>(s.totalProduction + p.production);
}

// Shows the galaxy for acceptance; true when the players keep it.
bool offerGalaxy(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    for (int row = 1; row <= 24; ++row) writeCharAt(con, 39, row, kDarkGrey, glyph::kRule);
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        writeCharAt(con, p.column, p.row, kDarkGrey, glyph::kCircle);
        con.setTextColour(kBlack);
        con.delay(25);
    }
    for (int i = 1; i <= kPlanetCount; ++i) s.shipLog[static_cast<std::size_t>(i)] = {kNeverSeen, s.year};
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner > 0) s.shipLog[static_cast<std::size_t>(i)] = {s.planet(i).ships, s.year};
    }
    showOwnerMap(g);
    con.setBackground(kBlack);
    con.lineAt(1, 1, kGreen, "TOTAL PRODUCTION: " + std::to_string(s.totalProduction));
    con.writeAt(1, 2, kGreen, "KEEP? (Y/N): ");
    s.lastKey = con.readChar();
    return s.lastKey == 'Y';
}

// After a pass in which no galaxy was rich enough: the players name a new
// minimum of 1 to 150.
void askNewMinimum(Game& g) {
    Console& con = g.con;
    con.setBackground(kBlack);
    con.lineAt(1, 1, kRed, "100 SEARCHES ATTEMPTED... ");
    con.lineAt(1, 2, kRed, "NO GALAXY HAS BEEN CREATED");
    con.lineAt(1, 3, kRed, "ABOVE MINIMUM PRODUCTION! ");
    con.endLine();
    for (;;) {
        con.write("NEW MINIMUM? (<=150): ");
        std::optional<long> value = con.readInt();
        if (value && *value >= 1 && *value <= 150) {
            g.state.minimumProduction = static_cast<std::int16_t>(*value);
            return;
        }
    }
}

}  // namespace

void generateGalaxy(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    for (;;) {
        // One seed per pass; the generator then runs on, so the galaxies of a
        // pass all differ.
        g.rng.randomize();
        con.setTextColour(kBlack);
        con.clearScreen();
        con.lineAt(1, 1, blinking(kWhite), "THINKING...");
        bool found = false;
        for (int galaxyCount = 1; galaxyCount <= kGalaxiesPerPass && !found; ++galaxyCount) {
            con.lineAt(1, 2, kDarkGrey, "GALAXY #" + formatInt(galaxyCount, 3));
            s.totalProduction = 0;
            for (int i = 1; i <= kPlanetCount; ++i) drawPlanet(g, i);
            found = s.totalProduction >= s.minimumProduction;
        }
        if (found) {
            if (offerGalaxy(g)) return;
        } else {
            askNewMinimum(g);
        }
    }
}

}  // namespace nebula
