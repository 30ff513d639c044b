// The opening: stars to a rising crackle, a planet, tone sweeps, the title
// block and a chime, then Enter.
#include <array>
#include <string_view>

#include "core/drawing.h"
#include "game/new_game.h"

namespace nebula {

namespace {

struct TitleRow {
    int colour;
    std::string_view text;  // 25 columns wide
};

constexpr std::array<TitleRow, 4> kTitleBlock = {{
    {15, "──══NEBULA DOMINATION══──"},
    {3, " A GAME OF GALACTIC WAR  "},
    {9, " FOR ONE TO FOUR PLAYERS "},
    {8, "═════════════════════════"},
}};

}  // namespace

void titleSequence(Game& g) {
    Console& con = g.con;
    con.setBackground(0);
    con.setTextColour(0);
    con.clearScreen();
    con.delay(1000);

    for (int s = 1; s <= 100; ++s) {
        const int column = 1 + g.random(79);
        const int row = 1 + g.random(23);
        con.moveCursor(column, row);
        drawStar(g);
        g.beep(10 * s - g.random(5 * s) + 37, 5);
    }

    paintPlanetPicture(con, 1 + g.random(14));

    playRisingSweeps(g);

    for (int i = 0; i < static_cast<int>(kTitleBlock.size()); ++i) {
        con.moveCursor(28, 11 + i);
        con.setTextColour(kTitleBlock[static_cast<std::size_t>(i)].colour);
        con.write(kTitleBlock[static_cast<std::size_t>(i)].text);
        con.endLine();
    }

    playChime(g);

    con.waitForEnter();
}

}  // namespace nebula
