// All the state of one game, in one fixed-size plain struct. Tables are
// 1-based as the game counts them: planets 1..26, fleet slots 1..50,
// players 0..4 (0 is the computer opponent); index 0 of the planet, slot and
// sighting tables is unused. A value-initialised GameState is all zero.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cell.h"

namespace nebula {

inline constexpr int kPlanetCount = 26;
inline constexpr int kFleetSlots = 50;
inline constexpr int kMaxHumans = 4;
inline constexpr int kComputer = 0;      // player number and owner of the computer opponent
inline constexpr int kDestroyed = -1;    // owner of a planet destroyed by a nova
inline constexpr int kNeverSeen = -2;    // ShipSighting::seenShips of a planet never sighted
inline constexpr int kNovaSeen = -1;     // ShipSighting::seenShips of a destroyed planet
inline constexpr int kMaxShips = 32767;  // ship counts are 16-bit in the saved game

// A length byte and a fixed capacity of code page 437 characters.
template <int Capacity>
struct ShortString {
    std::uint8_t length = 0;
    std::array<char, Capacity> chars{};

    std::string str() const { return std::string(chars.data(), length); }
    std::string_view view() const { return std::string_view(chars.data(), length); }
    // Keeps at most the first Capacity characters.
    void assign(std::string_view text) {
        chars.fill(0);
        length = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), Capacity));
        std::copy_n(text.begin(), length, chars.begin());
    }
    static constexpr int capacity() { return Capacity; }
};

struct Planet {
    char letter = 0;          // 'A' + index - 1
    std::int16_t column = 0;  // map column 40..79 (-1 once destroyed)
    std::int16_t row = 0;     // map row 1..24 (-1 once destroyed)
    std::int16_t atmosphereClass = 0;
    std::int16_t sizeClass = 0;
    std::int32_t diameterKm = 0;
    double oxygen = 0;
    double nitrogen = 0;
    double carbonDioxide = 0;
    double otherGases = 0;
    std::int16_t owner = 0;  // -1 destroyed, 0 computer, 1..4 human
    std::array<std::int16_t, kFleetSlots + 1> fleetOwner{};
    std::int16_t production = 0;
    std::int16_t ships = 0;
    std::int16_t shipsAvailable = 0;
    std::int16_t probeColour = 0;
    std::array<std::int16_t, kFleetSlots + 1> fleetShips{};
    std::array<std::int16_t, kFleetSlots + 1> fleetEta{};
    std::int16_t fleetCount = 0;
    bool probed = false;

    bool destroyed() const { return owner == kDestroyed; }
};

struct Player {
    ShortString<15> name;
    ShortString<25> rank;

    // As the screens name a player: rank, a blank, name (code page 437).
    std::string rankAndName() const {
        std::string text;
        text.reserve(rank.length + 1u + name.length);
        text.append(rank.view()).append(1, ' ').append(name.view());
        return text;
    }
};

struct ShipSighting {
    std::int16_t seenShips = 0;  // -2 never seen, -1 nova, else the ships seen
    std::int16_t seenYear = 0;
};

struct GameState {
    std::array<Planet, kPlanetCount + 1> planets{};
    std::array<Player, kMaxHumans + 1> players{};
    std::array<ShipSighting, kPlanetCount + 1> shipLog{};
    std::array<std::int16_t, kPlanetCount + 1> shipsShown{};

    std::int16_t humanCount = 0;
    std::int16_t currentPlayer = 0;
    std::int16_t savedCurrentPlayer = 0;
    bool resumingSavedGame = false;
    bool saveFound = false;
    ShortString<255> saveName;
    std::int16_t year = 0;
    std::int16_t finalYear = 0;
    std::int16_t yearsElapsed = 0;
    std::int16_t planetsRemaining = 0;
    std::int16_t humanPlanets = 0;
    std::int16_t soundFactor = 0;
    std::uint8_t lastKey = 0;
    std::int16_t minimumProduction = 0;
    std::int16_t totalProduction = 0;

    // Working values of the travel-time computation and the commands.
    std::int16_t travelYears = 0;
    double travelDx = 0;
    double travelDy = 0;
    double travelDistSq = 0;
    char fromLetter = 0;
    char toLetter = 0;
    std::int16_t fromPlanet = 0;
    std::int16_t toPlanet = 0;
    std::int16_t shipsToSend = 0;
    std::int16_t thinkingBarPos = 0;
    std::int16_t starColour = 0;
    std::int16_t eventRoll = 0;

    Planet& planet(int i) { return planets[static_cast<std::size_t>(i)]; }
    const Planet& planet(int i) const { return planets[static_cast<std::size_t>(i)]; }
    Player& player(int p) { return players[static_cast<std::size_t>(p)]; }
    const Player& player(int p) const { return players[static_cast<std::size_t>(p)]; }
};

// Planet number of a typed letter, 0 when it is not a capital A..Z.
inline int planetIndexOf(std::uint8_t letter) {
    return (letter >= 'A' && letter <= 'Z') ? letter - 'A' + 1 : 0;
}

// Adds to a 16-bit ship count, stopping at 32767 instead of wrapping.
inline void addShips(std::int16_t& count, long long amount) {
    long long sum = static_cast<long long>(count) + amount;
    count = static_cast<std::int16_t>(std::clamp<long long>(sum, -32768, kMaxShips));
}

// Human player p is drawn in colour p: blue, green, cyan, red.
inline Colour playerColour(int player) { return static_cast<Colour>(player); }

// The computer's colour on the map and in the reports.
inline constexpr Colour kComputerColour = kDarkGrey;

// Colour in which a side is drawn: a human in his own colour, the computer
// (and a destroyed planet) in dark grey.
inline Colour sideColour(int owner) { return owner > 0 ? playerColour(owner) : kComputerColour; }

}  // namespace nebula
