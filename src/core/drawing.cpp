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
    con.setTextColour(colour);
    con.moveCursor(1, 16);
    for (std::string_view row : planetPicture) {
        con.write(row);
        con.endLine();
    }
}

void drawStar(Game& g) {
    int c = 0;
    do {
        c = g.random(15) + 1;
    } while (c != 7 && c != 8 && c != 15 && c != 9);
    g.state.starColour = static_cast<std::int16_t>(c);
    g.con.setTextColour(c);
    g.con.writeChar(g.random(2) + 1 == 1 ? 250 : 249);
}

}  // namespace nebula
