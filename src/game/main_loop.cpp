#include "game/main_loop.h"

#include "commands/commands.h"
#include "game/new_game.h"
#include "map/map.h"
#include "opponent/opponent.h"
#include "savegame/savegame.h"
#include "update/update.h"

namespace nebula {

void turnSignal(Game& g) {
    g.beep(2000, 30);
    g.con.delay(50);
    g.beep(2000, 30);
}

bool gameIsOver(const GameState& s) {
    int computerPlanets = 0;
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner == kComputer) ++computerPlanets;
    }
    return s.year > s.finalYear || s.humanPlanets == s.planetsRemaining || s.lastKey == scan::kAltQ ||
           computerPlanets == s.planetsRemaining;
}

namespace {

void startUp(Game& g) {
    GameState& s = g.state;
    s.humanCount = 0;
    s.soundFactor = g.startMuted ? 0 : 1;
    s.thinkingBarPos = 1;
    g.rng.randomize();
    g.con.silence();
    s.resumingSavedGame = false;

    g.con.setTextColour(kBlack);
    g.con.clearScreen();
    titleSequence(g);
    g.con.clearScreen();
    recoverSavedGames(g);
    do {
        askLoadSavedGame(g);
    } while (!s.saveFound && s.lastKey != 'N');
    g.con.clearScreen();
    if (!s.resumingSavedGame) {
        newGameSetup(g);
        s.planetsRemaining = kPlanetCount;
    } else {
        g.con.device().players(s.humanCount);
    }
    if (g.onBegin) g.onBegin(g);
}

void humanTurn(Game& g) {
    GameState& s = g.state;
    g.con.device().turn(s.currentPlayer);
    g.con.setBackground(kBlack);
    showPlayerMap(g);
    compactFleetSlots(s);
    g.con.setBackground(kBlack);
    turnSignal(g);
    if (s.lastKey != scan::kAltQ) {
        for (;;) {
            drawStandingsPanel(g);
            commandMenu(g);
            if (s.lastKey == scan::kAltS) {
                saveGame(g);
                drawStandingsPanel(g);
                commandMenu(g);
            }
            if (s.lastKey == scan::kF10 || s.lastKey == scan::kAltQ) break;
        }
    }
    compactFleetSlots(s);
    g.con.device().turn(0);
}

}  // namespace

void runGame(Game& g) {
    GameState& s = g.state;
    startUp(g);
    do {
        int n = s.humanCount;
        for (s.currentPlayer = 1; s.currentPlayer <= n; ++s.currentPlayer) {
            if (s.resumingSavedGame) {
                s.currentPlayer = s.savedCurrentPlayer;
                s.resumingSavedGame = false;
            }
            humanTurn(g);
        }
        // The loop leaves currentPlayer one past the last player; the year's
        // update relies on it being at least the last player's number.
        s.currentPlayer = static_cast<std::int16_t>(n);
        if (s.lastKey != scan::kAltQ) {
            computerOrders(g);
            showYearEndMap(g);
            galacticUpdate(g);
            ++s.year;
            ++s.yearsElapsed;
            if (g.afterYear) g.afterYear(g);
        }
    } while (!gameIsOver(s));
    showFinalStandings(g);
}

}  // namespace nebula
