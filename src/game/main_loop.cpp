#include "game/main_loop.h"

#include "commands/commands.h"
#include "game/new_game.h"
#include "game/save_dialogs.h"
#include "game/story.h"
#include "map/map.h"
#include "opponent/opponent.h"
#include "savegame/save_store.h"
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
    return s.year > s.finalYear || s.humanPlanets == s.planetsRemaining ||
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
    // Saves stopped half-way are put back before anything is loaded.
    g.saves.recover();
    do {
        askLoadSavedGame(g);
    } while (!s.saveFound && s.lastKey != 'N');
    g.con.clearScreen();
    if (!s.resumingSavedGame) {
        newGameSetup(g);
        s.planetsRemaining = kPlanetCount;
    } else {
        g.con.device().players(s.humanCount);
        for (int p = 1; p <= s.humanCount; ++p) g.con.device().named(p, s.player(p).name.str());
    }
    if (g.onBegin) g.onBegin(g);
}

// The turn of the current player. After a quit the players left still see
// their maps, without a menu. True when the game has been quit.
bool humanTurn(Game& g, bool quit) {
    GameState& s = g.state;
    g.con.device().turn(s.currentPlayer);
    g.con.setBackground(kBlack);
    showPlayerMap(g);
    compactFleetSlots(s);
    g.con.setBackground(kBlack);
    turnSignal(g);
    while (!quit) {
        drawStandingsPanel(g);
        std::optional<TurnEnd> end = commandMenu(g);
        if (end == TurnEnd::save) {
            saveGame(g);
            drawStandingsPanel(g);
            // An Alt-S at this menu only brings the menu back.
            end = commandMenu(g);
        }
        if (end == TurnEnd::over) break;
        quit = end == TurnEnd::quit;
    }
    compactFleetSlots(s);
    g.con.device().turn(0);
    return quit;
}

}  // namespace

GameEnd runGame(Game& g) {
    GameState& s = g.state;
    startUp(g);
    g.years.push_back(tallyYear(s));
    bool quit = false;
    do {
        int n = s.humanCount;
        for (s.currentPlayer = 1; s.currentPlayer <= n; ++s.currentPlayer) {
            if (s.resumingSavedGame) {
                s.currentPlayer = s.savedCurrentPlayer;
                s.resumingSavedGame = false;
            }
            quit = humanTurn(g, quit);
        }
        // The loop leaves currentPlayer one past the last player; the year's
        // update relies on it being at least the last player's number.
        s.currentPlayer = static_cast<std::int16_t>(n);
        if (!quit) {
            computerOrders(g);
            showYearEndMap(g);
            galacticUpdate(g);
            ++s.year;
            ++s.yearsElapsed;
            g.years.push_back(tallyYear(s));
            if (g.afterYear) g.afterYear(g);
        }
    } while (!quit && !gameIsOver(s));
    showFinalStandings(g);
    showStory(g);
    return quit ? GameEnd::quit : GameEnd::endTest;
}

}  // namespace nebula
