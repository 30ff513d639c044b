#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/planet_prompt.h"
#include "core/panel.h"
#include "map/map.h"

namespace nebula {

namespace {

// The ships line as a whole number: optional blanks, an optional sign and
// digits, optional blanks. Anything else, and an empty line, is 0. Numbers
// too large to hold stop at a bound far beyond any ship count.
long long parseShips(std::string_view line) {
    constexpr long long kBound = 1'000'000'000;
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    std::size_t end = line.find_last_not_of(' ') + 1;
    bool negative = false;
    if (line[i] == '+' || line[i] == '-') {
        negative = line[i] == '-';
        ++i;
    }
    if (i == end) return 0;
    long long value = 0;
    for (; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        value = std::min(kBound, value * 10 + (line[i] - '0'));
    }
    return negative ? -value : value;
}

bool ownsAnyPlanet(const GameState& s) {
    for (int i = 1; i <= kPlanetCount; ++i) {
        if (s.planet(i).owner == s.currentPlayer) return true;
    }
    return false;
}

void refuse(Game& g, std::string_view message) {
    g.con.lineAt(1, 23, blinking(kWhite), message);
    g.beep(100, 50);
    g.con.holdMessage(1000);
}

void closeBox(Console& con) { blankPanelRows(con, 19, 24); }

}  // namespace

void sendFleet(Game& g) {
    Console& con = g.con;
    GameState& s = g.state;
    blankPanelRows(con, 19, 24, kRed);
    con.setTextColour(kYellow);

    // A player without planets may leave with Enter alone; anyone else must
    // name a planet of his own.
    const bool mayLeave = !ownsAnyPlanet(s);
    s.fromLetter = static_cast<char>(askPlanetLetter(con, 20, "SEND FROM PLANET: ", [&](std::uint8_t c) {
        int from = planetIndexOf(c);
        return (mayLeave && c == kEnter) || (from != 0 && s.planet(from).owner == s.currentPlayer);
    }));
    if (s.fromLetter == kEnter) {
        closeBox(con);
        return;
    }
    s.toLetter = static_cast<char>(askPlanetLetter(con, 21, "SEND TO PLANET  : ", [&](std::uint8_t c) {
        int to = planetIndexOf(c);
        return to != 0 && !s.planet(to).destroyed();
    }));

    long long wanted = 0;
    do {
        writeBlanksAt(con, 1, 22, 27);
        writeBlanksAt(con, 1, 23, 27);
        con.moveCursor(1, 22);
        con.write("SHIPS (ENTER=ABORT) : ");
        wanted = parseShips(con.readLine(255));
    } while (wanted < 0);
    // More than 16 bits can hold is more than any planet has; the count kept
    // stops at the largest ship count, which still fails the check below.
    s.shipsToSend = static_cast<std::int16_t>(std::min<long long>(wanted, kMaxShips));

    if (wanted > 0) {
        s.fromPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.fromLetter)));
        s.toPlanet = static_cast<std::int16_t>(planetIndexOf(static_cast<std::uint8_t>(s.toLetter)));
        Planet& source = s.planet(s.fromPlanet);
        Planet& target = s.planet(s.toPlanet);
        bool refused = false;
        if (source.shipsAvailable < wanted) {
            refuse(g, "NOT ENOUGH SHIPS!");
            refused = true;
        }
        if (target.fleetCount + 1 > kFleetSlots) {
            refuse(g, "TOO MANY ORDERS TO PLANET!");
            refused = true;
        }
        if (!refused) {
            int years = travelTimeBetween(s, s.fromPlanet, s.toPlanet);
            int k = ++target.fleetCount;
            target.fleetEta[k] = static_cast<std::int16_t>(years);
            target.fleetShips[k] = s.shipsToSend;
            source.shipsAvailable = static_cast<std::int16_t>(source.shipsAvailable - s.shipsToSend);
            source.ships = source.shipsAvailable;
            target.fleetOwner[k] = s.currentPlayer;
        }
    }
    closeBox(con);
}

}  // namespace nebula
