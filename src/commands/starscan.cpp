// F4, the galactic starscan: hostile ships due at the current player's
// planets within three years, coloured by how they compare with the
// planet's defence.
#include <array>
#include <string>

#include "commands/commands.h"
#include "core/panel.h"
#include "core/text.h"

namespace nebula {

namespace {

// Colour of a planet's threat figures: black with no threat, white when the
// planet has no defence, then green, yellow, brown, blinking red and
// blinking light red as threat / defence passes 0.75, 1.25, 1.5 and 2.0.
int threatColour(long long threat, long long defence) {
    if (threat == 0) return kBlack;
    if (defence == 0) return kWhite;
    if (defence < 0) return kGreen;  // a negative ratio is below every boundary
    // threat / defence against 0.75, 1.25, 1.5 and 2.0, in whole numbers so
    // that a ratio on a boundary compares exactly.
    long long scaled = threat * 4;
    if (scaled < defence * 3) return kGreen;
    if (scaled <= defence * 5) return kYellow;
    if (scaled <= defence * 6) return kBrown;
    if (scaled <= defence * 8) return blinking(kRed);
    return blinking(kLightRed);
}

// What each colour of the legend and of the figures means, in words, for a
// device that does not show colours. Black figures show nothing: no threat.
Legend threatLegend() {
    return {2,
            16,
            {{kGreen, "LOW THREAT"},
             {kYellow, "EVEN THREAT"},
             {kBrown, "HIGH THREAT"},
             {kRed, "GRAVE THREAT"},
             {kLightRed, "OVERWHELMING THREAT"},
             {kWhite, "NO DEFENCE"},
             {kBlack, "NO THREAT"}}};
}

}  // namespace

void showGalacticStarscan(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    panelTitle(con, 1, "      ─══GALACTIC  STARSCAN══─        ");
    con.device().legendShown(threatLegend());
    con.setTextColour(kBlack);
    blankPanelRows(con, 2, 24);

    // The legend: a block of each colour, from no danger to the greatest.
    con.moveCursor(10, 2);
    for (Colour colour : {kGreen, kYellow, kBrown, kRed, kLightRed, kWhite}) {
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
        const int column = i <= 13 ? 1 : 21;
        const int row = i <= 13 ? i + 3 : i - 10;
        con.setBackground(kBlack);
        con.writeAt(column, row, kDarkGrey, std::string(1, p.letter) + "────»");
        g.beep(200, 20);

        // The threat goes on where the arrow ends.
        long long defence = static_cast<long long>(p.production) + p.ships;
        const std::string figures = formatInt(threat[i], 3) + "  (" + formatInt(fleets[i], 2) + ")";
        con.setTextColour(threatColour(threat[i], defence));
        con.write(" " + figures);
        if (threat[i] != 0) g.tone(800);
        con.delay(25);
        con.silence();
    }

    con.setBackground(kBlack);
    promptAndWaitForEnter(con, 13, 24);
    con.device().legendShown({});
}

}  // namespace nebula
