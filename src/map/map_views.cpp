// The three views of the galaxy map in the right half of the screen.
#include "core/panel.h"
#include "map/map.h"

namespace nebula {

namespace {

constexpr int kRuleColumn = 39;
constexpr int kMapRows = 24;

// The dark grey rule between the left panel and the map, on the current
// background.
void drawRule(Console& con) {
    for (int row = 1; row <= kMapRows; ++row) writeCharAt(con, kRuleColumn, row, kDarkGrey, glyph::kRule);
}

// Tells the device the map about to be drawn: every planet left, with its
// owner, which each of the views shows in colour. A viewer who is no
// player (the year's neutral map) makes it everyone's.
void tellMap(Game& g, int viewer) {
    const GameState& s = g.state;
    MapView map;
    map.viewer = viewer >= 1 && viewer <= s.humanCount ? viewer : 0;
    map.firstColumn = kRuleColumn;
    map.planets.reserve(kPlanetCount);
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (p.destroyed()) continue;
        map.planets.push_back({p.letter, p.column, p.row, p.owner, s.player(p.owner).rankAndName()});
    }
    g.con.device().mapShown(map);
}

}  // namespace

void mapTick(Game& g) {
    g.tone(500 + g.random(1000));
    g.con.delay(10);
    g.con.silence();
    g.con.delay(15);
}

void showPlayerMap(Game& g) {
    const GameState& s = g.state;
    const int viewer = s.currentPlayer;
    tellMap(g, viewer);
    drawRule(g.con);
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (p.destroyed()) continue;
        // Own planets stand out as a block of the viewer's colour; other
        // humans' planets show only in their colour.
        g.con.setBackground(p.owner == viewer ? playerColour(viewer) : kBlack);
        const Colour colour = p.owner == kComputer ? kComputerColour
                              : p.owner == viewer  ? kBlack
                                                   : playerColour(p.owner);
        writeCharAt(g.con, p.column, p.row, colour, static_cast<std::uint8_t>(p.letter));
        mapTick(g);
    }
}

void showOwnerMap(Game& g) {
    const GameState& s = g.state;
    tellMap(g, 0);
    drawRule(g.con);
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (p.destroyed()) continue;
        g.con.setBackground(p.owner > 0 ? playerColour(p.owner) : kBlack);
        writeCharAt(g.con, p.column, p.row, p.owner == kComputer ? kComputerColour : kBlack,
                    static_cast<std::uint8_t>(p.letter));
        mapTick(g);
    }
}

void showYearEndMap(Game& g) {
    const GameState& s = g.state;
    g.con.setTextColour(kBlack);
    g.con.setBackground(kBlack);
    g.con.clearScreen();
    tellMap(g, 0);
    drawRule(g.con);
    for (int i = 1; i <= kPlanetCount; ++i) {
        const Planet& p = s.planet(i);
        if (p.destroyed()) continue;
        g.con.setBackground(kBlack);
        writeCharAt(g.con, p.column, p.row, sideColour(p.owner), glyph::kCircle);
    }
    g.con.delay(1000);
}

}  // namespace nebula
