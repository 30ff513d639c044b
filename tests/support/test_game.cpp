/*
 * Builds a predictable galaxy and supplies the key presses that drive a game. Tests either fill a
 * GameState directly, queue the setup answers with typeNewGame, or let a ScreenPlayer answer each
 * read as it comes. The player chooses its key from what the console is waiting for, so it needs
 * the same console and state as the game it plays.
 */
#include "support/test_game.h"

#include "support/screen.h"

namespace nebula::testing {

// `humans` may be at most 4, the number of names listed below.
void makeSimpleGalaxy(GameState& s, int humans) {
    s.humanCount = static_cast<std::int16_t>(humans);
    s.currentPlayer = 1;
    s.year = 2300;
    s.finalYear = 2350;
    s.planetsRemaining = kPlanetCount;
    s.players[0].name.assign("DORKO");
    s.players[0].rank.assign("ADMIRAL");
    const char* names[] = {"", "ALICE", "BOB", "CAROL", "DAVE"};
    for (int p = 1; p <= humans; ++p) {
        s.player(p).name.assign(names[p]);
        s.player(p).rank.assign("CAPTAIN");
    }
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        p = Planet{};
        p.letter = static_cast<char>(64 + i);
        p.column = static_cast<std::int16_t>(40 + i);
        // Rows stay within 1 to 24, and the column differs for each planet: planet 24 is at column
        // 64, row 1, planet 26 at column 66, row 3.
        p.row = static_cast<std::int16_t>(i % 24 + 1);
        p.atmosphereClass = static_cast<std::int16_t>(i <= humans ? 2 : 1 + i % 9);
        p.sizeClass = 3;
        p.diameterKm = 8000;
        p.oxygen = 21.25;
        p.nitrogen = 76.5;
        p.carbonDioxide = 1.25;
        p.otherGases = 1.0;
        p.owner = i <= humans ? static_cast<std::int16_t>(i) : 0;
        p.production = i <= humans ? 12 : 5;
        p.ships = i <= humans ? 100 : 10;
        p.shipsAvailable = p.ships;
        p.probeColour = static_cast<std::int16_t>(1 + i % 14);
        p.probed = i <= humans;
        s.shipsShown[i] = p.ships;
        // Planets of the computer start as never seen, though their real count is 10.
        s.shipLog[i] = {static_cast<std::int16_t>(i <= humans ? p.ships : kNeverSeen), s.year};
    }
}

}  // namespace nebula::testing

namespace nebula::testing {

std::optional<KeyPress> ScreenPlayer::next() {
    // Bounds a game that would otherwise ask for keys forever.
    if (++guard_ > 1000000) return std::nullopt;
    // Pending keys go out before the kind of read is looked at, so a script must also hold the
    // answers to prompts its command opens.
    if (!pending_.empty()) {
        KeyPress key = pending_.front();
        pending_.pop_front();
        return key;
    }
    if (!atCommandMenu(con_)) return KeyPress{kEnter, false};
    turns_.emplace_back(state_.year, state_.currentPlayer);
    // The menu number advances even without a script, so atMenu counts menus over the whole game,
    // not per player.
    auto script = scripts_.find(menus_++);
    if (script == scripts_.end()) return fKey(10);
    pending_.assign(script->second.begin(), script->second.end());
    return next();
}

// The order must match the setup's questions: for two humans, NAME1, RANK1, NAME2, RANK2 come
// between the player count and the years.
void typeNewGame(HeadlessDevice& keys, int humans, int years, int minimumProduction) {
    keys.typeLine("");
    keys.typeLine("N");
    keys.typeLine(std::to_string(humans));
    for (int p = 1; p <= humans; ++p) {
        keys.typeLine("NAME" + std::to_string(p));
        keys.typeLine("RANK" + std::to_string(p));
    }
    keys.typeLine(std::to_string(years));
    keys.typeLine(std::to_string(minimumProduction));
    keys.typeLine("Y");
}

std::vector<KeyPress> lineKeys(std::string_view text) {
    std::vector<KeyPress> keys;
    for (char c : text) keys.push_back(plainKey(c));
    keys.push_back({kEnter, false});
    return keys;
}

}  // namespace nebula::testing
