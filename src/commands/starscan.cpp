// F4, the galactic starscan: hostile ships due at the current player's
// planets within three years, coloured by how they compare with the
// planet's defence.
#include <array>

#include "commands/commands.h"
#include "core/panel.h"

namespace nebula {

namespace {

// Colour of a planet's threat figures: black with no threat, white when the
// planet has no defence, then green, yellow, brown, blinking red and
// blinking light red as threat / defence passes 0.75, 1.25, 1.5 and 2.0.
int threatColour(long long threat, long long defence) {
    if (threat == 0) return 0;
    if (defence == 0) return 15;
    if (defence < 0) return 2;  // a negative ratio is below every boundary
    // threat / defence against 0.75, 1.25, 1.5 and 2.0, in whole numbers so
    // that a ratio on a boundary compares exactly.
    long long scaled = threat * 4;
    if (scaled < defence * 3) return 2;
    if (scaled <= defence * 5) return 14;
    if (scaled <= defence * 6) return 6;
    if (scaled <= defence * 8) return 132;
    return 140;
}

}  // namespace

void showGalacticStarscan(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    con.moveCursor(1, 1);
    con.setTextColour(15);
    con.setBackground(5);
    con.write("      ─══GALACTIC  STARSCAN══─        ");
    con.endLine();
    con.setTextColour(0);
    blankPanelRows(con, 2, 24, 0);

    con.moveCursor(10, 2);
    for (int colour : {2, 14, 6, 4, 12, 15}) {
        con.setTextColour(colour);
        con.write("███");
    }
    con.endLine();

    std::array<long long, kPlanetCount + 1> threat{};
    std::array<int, kPlanetCount + 1> fleets{};
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (p.owner != s.currentPlayer) continue;
        for (int k = 1; k <= p.fleetCount; ++k) {
            if (p.fleetEta[k] <= 3 && p.fleetOwner[k] != s.currentPlayer && p.fleetShips[k] > 0) {
                threat[i] += p.fleetShips[k];
                ++fleets[i];
            }
        }
    }

    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        con.delay(20);
        if (p.owner != s.currentPlayer) continue;
        if (i <= 13) {
            con.moveCursor(1, i + 3);
        } else {
            con.moveCursor(21, i - 10);
        }
        con.setTextColour(8);
        con.setBackground(0);
        con.writeChar(static_cast<std::uint8_t>(p.letter));
        con.write("────»");
        g.beep(200, 20);

        long long defence = static_cast<long long>(p.production) + p.ships;
        con.setTextColour(threatColour(threat[i], defence));
        con.write(" ");
        con.writeInt(threat[i], 3);
        con.write("  (");
        con.writeInt(fleets[i], 2);
        con.write(")");
        if (threat[i] != 0) g.tone(800);
        con.delay(25);
        con.silence();
    }

    con.setBackground(0);
    promptAndWaitForEnter(con, 13, 24);
}

}  // namespace nebula
