/*
 * Paints the shared planet picture and single stars and plays two sound effects, all on the
 * console it is given.
 */
#include "core/drawing.h"

namespace nebula {

const std::array<std::string_view, 9> planetPicture = {
    "   █████████",
    "████▒▒████████████",
    "█▒▒▒▓▓█████████████▓▓▓▓",
    "▓▓▓▓▓▓▓▓█████████████▓▓▒▒▒▒",
    "███▓▓▓████▓██████████████████",
    "█████▓▓▓▓▓▓▓▓███████████████████",
    "█████████▓▓▒▒▒▓███████████████████",
    "██████████▓▓▓▓▒▒▒▒████████████▓▓▓▓█",
    "█████████████████████████████▓▓▓▓▒▒▒",
};

void paintPlanetPicture(Console& con, int colour) {
    int row = 16;
    for (std::string_view line : planetPicture) con.lineAt(1, row++, colour, line);
}

void drawStar(Game& g) {
    int c = 0;
    // Draws from 1..15 until one of the four star colours comes up, so a star uses a varying
    // number of random values before the one that picks its glyph.
    do {
        c = g.random(15) + 1;
    } while (c != kLightGrey && c != kDarkGrey && c != kWhite && c != kLightBlue);
    g.state.starColour = static_cast<std::int16_t>(c);
    g.con.setTextColour(c);
    g.con.writeChar(g.random(2) + 1 == 1 ? glyph::kDot : glyph::kBullet);
}

void playChime(Game& g) {
    g.tone(500);
    g.con.delay(120);
    g.tone(1000);
    g.con.delay(600);
    g.con.silence();
}

void playRisingSweeps(Game& g) {
    // Each step lasts 10 ms, so the 3 x 61 steps hold the game for 1830 ms.
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int f = 20; f <= 80; ++f) {
            g.beep(9 * f, 5);
            g.beep(10 * f, 5);
        }
    }
}

}  // namespace nebula
