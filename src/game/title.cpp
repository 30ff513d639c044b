// The opening: stars to a rising crackle, a planet, tone sweeps, the title
// block and a chime, then Enter.
#include <array>
#include <string_view>

#include "core/drawing.h"
#include "game/new_game.h"

namespace nebula {

namespace {

struct TitleRow {
    Colour colour;
    std::string_view text;  // 25 columns wide
};

constexpr std::array<TitleRow, 4> kTitleBlock = {{
    {kWhite, "──══NEBULA DOMINATION══──"},
    {kCyan, " A GAME OF GALACTIC WAR  "},
    {kLightBlue, " FOR ONE TO FOUR PLAYERS "},
    {kDarkGrey, "═════════════════════════"},
}};

}  // namespace

void titleSequence(Game& g) {
    Console& con = g.con;
    con.setBackground(kBlack);
    con.setTextColour(kBlack);
    con.clearScreen();
    con.delay(1000);

    for (int s = 1; s <= 100; ++s) {
        const int column = 1 + g.random(79);
        const int row = 1 + g.random(23);
        con.moveCursor(column, row);
        drawStar(g);
        g.beep(10 * s - g.random(5 * s) + 37, 5);
    }

    // The planet in any colour but black and white.
    paintPlanetPicture(con, kBlue + g.random(kWhite - kBlue));

    playRisingSweeps(g);

    int row = 11;
    for (const auto& [colour, text] : kTitleBlock) con.lineAt(28, row++, colour, text);

    playChime(g);

    con.waitForEnter();
}

}  // namespace nebula
