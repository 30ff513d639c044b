// The four files of a saved game as bytes: encoding the game state into
// them and decoding them back with every check a loader needs, so that a
// damaged or foreign file can never put impossible values into a game.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/game_state.h"

namespace nebula {

// The numbers of the first file, in their stored order.
inline constexpr std::size_t kGlobalsFileSize = 12;
inline constexpr std::size_t kPlanetsFileSize = kPlanetCount * 350;
inline constexpr std::size_t kSightingsFileSize = kPlanetCount * 4;
// The players file holds players 0..humanCount.
std::size_t playersFileSize(int humanCount);

// What a saved game holds: the part of the game state the four files carry.
struct SavedGame {
    std::int16_t humanCount = 0;
    std::int16_t year = 0;
    std::int16_t finalYear = 0;
    std::int16_t currentPlayer = 0;
    std::int16_t planetsRemaining = 0;
    std::int16_t yearsElapsed = 0;
    std::array<Planet, kPlanetCount + 1> planets{};
    std::array<Player, kMaxHumans + 1> players{};  // entries above humanCount empty
    std::array<ShipSighting, kPlanetCount + 1> shipLog{};
};

// Contents of the files ending in 1, 2, 3 and 4, in that order.
using SaveFileBytes = std::array<std::vector<std::uint8_t>, 4>;

SaveFileBytes encodeSavedGame(const GameState& state);

// No value when any file has the wrong size or holds a value the game
// cannot play with: humanCount outside 1..4, currentPlayer outside
// 1..humanCount, a planet owner outside -1..humanCount, a fleetCount outside
// 0..50 or an owner of a slot in use outside 0..humanCount, a destroyed
// planet with fleets still headed for it, a name or rank length byte above
// its capacity, or a planet that still exists lying off the map (columns
// 40..79, rows 1..24).
std::optional<SavedGame> decodeSavedGame(std::span<const std::uint8_t> globals,
                                         std::span<const std::uint8_t> planets,
                                         std::span<const std::uint8_t> players,
                                         std::span<const std::uint8_t> sightings);

// Puts a decoded game into the state: the saved parts, shipsShown from the
// planets' ships, and savedCurrentPlayer.
void takeSavedGame(GameState& state, const SavedGame& saved);

}  // namespace nebula
