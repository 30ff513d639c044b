// The computer opponent's yearly orders: each of its planets may attack a
// nearby human planet or reinforce a nearby planet of its own, while the left
// panel shows that it is thinking.
#include "core/fleet_slots.h"
#include "core/panel.h"
#include "map/map.h"
#include "opponent/opponent.h"

namespace nebula {

namespace {

constexpr int kRowPauseMs = 50;
constexpr int kBarLength = 38;
constexpr int kBarMiddle = 19;
// A target further away than this many years is not considered.
constexpr int kReach = 5;
// Target draws stop after this many; only a target found within the first
// kUsableTries is used.
constexpr int kMaxTargetTries = 70;
constexpr int kUsableTries = 50;
constexpr int kMaxSizeTries = 50;

enum class Order { attack, reinforce };

// The human planets within reach are attacked; the own planets within reach
// that hold more ships than the years played are reinforced.
bool suitableTarget(const GameState& s, Order kind, int source, int target) {
    const Planet& t = s.planet(target);
    if (s.travelYears >= kReach) return false;
    if (kind == Order::attack) return t.owner > 0;
    return t.owner == kComputer && t.ships > s.yearsElapsed && t.letter != s.planet(source).letter;
}

// Draws targets until a suitable one turns up or the tries run out; one bar
// step per try. 0 when none was found in time.
int findTarget(Game& g, Order kind, int source) {
    GameState& s = g.state;
    int tries = 0;
    int target = 0;
    bool found = false;
    do {
        target = 1 + g.random(kPlanetCount);
        ++tries;
        travelTimeBetween(s, source, target);
        thinkingStep(g);
        found = suitableTarget(s, kind, source, target);
    } while (!found && tries <= kMaxTargetTries);
    return tries > kUsableTries ? 0 : target;
}

// Draws fleet sizes of 1 up to half the source's ships until one fits: at
// most the years played, and for an attack at least a quarter of them.
// The draws stop after the first past kMaxSizeTries, and then the fleet is
// 1 ship, even when that last draw would have fitted.
int fleetSize(Game& g, Order kind, int source) {
    GameState& s = g.state;
    int half = s.planet(source).ships / 2;
    for (int tries = 1; tries <= kMaxSizeTries + 1; ++tries) {
        int size = half > 0 ? 1 + g.random(half) : 1;
        bool bigEnough = kind == Order::reinforce || s.yearsElapsed * 0.25 <= size;
        if (bigEnough && size <= s.yearsElapsed) return tries > kMaxSizeTries ? 1 : size;
    }
    return 1;
}

// Sends `size` ships from source to target in the target's next free slot,
// unless the source lacks the ships or the target's slots are all in use.
void placeOrder(GameState& s, int source, int target, int size) {
    Planet& from = s.planet(source);
    Planet& to = s.planet(target);
    if (from.ships < size || to.fleetCount >= kFleetSlots) return;
    int k = ++to.fleetCount;
    to.fleetShips[k] = static_cast<std::int16_t>(size);
    to.fleetOwner[k] = kComputer;
    from.ships = static_cast<std::int16_t>(from.ships - size);
    from.shipsAvailable = from.ships;
    s.fromPlanet = static_cast<std::int16_t>(source);
    s.toPlanet = static_cast<std::int16_t>(target);
    to.fleetEta[k] = static_cast<std::int16_t>(travelTimeBetween(s, source, target));
}

void giveOrder(Game& g, Order kind, int source) {
    int target = findTarget(g, kind, source);
    if (target == 0) return;
    int size = fleetSize(g, kind, source);
    placeOrder(g.state, source, target, size);
}

}  // namespace

void computerOrders(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;

    con.setBackground(kMagenta);
    for (int row = 1; row <= 24; ++row) {
        if (row <= 2) {
            con.setTextColour(kWhite);
            writeBlanksAt(con, 1, row, kPanelWidth);
        } else {
            con.writeAt(1, row, kWhite, "      SHHH---I'M CONCENTRATING...     ");
        }
        con.delay(kRowPauseMs);
    }

    // The planets of the computer, as counted at the end of the last update
    // (before any update after a load, every planet left counts).
    int held = s.planetsRemaining - s.humanPlanets;
    for (int i = 1; i <= kPlanetCount; ++i) {
        thinkingStep(g);
        if (s.planet(i).owner != kComputer) continue;
        if (s.yearsElapsed <= 0) continue;
        // Drawn even when too few planets are held to act on it.
        int roll = 1 + g.random(100);
        if (held <= 2) continue;
        if (roll > held + 71) {
            giveOrder(g, Order::attack, i);
        } else if (roll >= held + 65 && roll <= held + 70) {
            giveOrder(g, Order::reinforce, i);
        }
    }

    con.setBackground(kBlack);
    con.setTextColour(kBlack);
    for (int row = 1; row <= 24; ++row) {
        writeBlanksAt(con, 1, row, kPanelWidth);
        con.delay(kRowPauseMs);
    }

    compactFleetSlots(s);
}

void thinkingStep(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    // A shaded bar with two blocks that meet in the middle and start again.
    con.moveCursor(1, 1);
    con.setTextColour(kWhite);
    con.writeRepeated(glyph::kShade, kBarLength);
    con.endLine();
    if (++s.thinkingBarPos > kBarMiddle) s.thinkingBarPos = 1;
    writeCharAt(con, s.thinkingBarPos, 1, kWhite, glyph::kBlock);
    writeCharAt(con, kBarLength + 1 - s.thinkingBarPos, 1, kWhite, glyph::kBlock);
}

}  // namespace nebula
