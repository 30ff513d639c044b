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
#include "savegame/stored_forms.h"

namespace nebula {

// The numbers of the first file, in their stored order.
inline constexpr std::size_t kGlobalsFileSize = 12;
inline constexpr std::size_t kPlanetsFileSize = std::size_t{kPlanetCount} * 350;
inline constexpr std::size_t kSightingsFileSize = std::size_t{kPlanetCount} * 4;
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
// What encodeSavedGame encodes, each file into its own writer; given one
// writer four times, it holds the four files one after the other.
void writeSavedGame(const GameState& state, ByteWriter& globals, ByteWriter& planets, ByteWriter& players,
                    ByteWriter& sightings);

// No value when any file has the wrong size or holds what no game can
// reach: humanCount outside 1..4, currentPlayer outside 1..humanCount, a
// start year (year - yearsElapsed) outside 2000..2900, a length (finalYear -
// start) outside 50..500 years, a year past finalYear, a planetsRemaining
// other than the planets not destroyed; a planet with another letter than
// its own, an owner outside -1..humanCount, an atmosphere class outside
// 1..9, a size class outside 1..5, a diameter outside 5000..11499 km, a gas
// outside 0..100 percent, negative production or ships, a picture colour
// outside 1..14, a `probed` byte other than 0 or 1, a fleetCount outside
// 0..50, a slot in use owned outside 0..humanCount, with negative ships or
// an eta outside -1..20, a destroyed planet with fleets still headed for it,
// or a planet that still exists lying off the map (columns 40..79, rows
// 1..24); a name or rank length byte above its capacity; a sighting of
// fewer than -2 ships or in a year outside start..year.
std::optional<SavedGame> decodeSavedGame(std::span<const std::uint8_t> globals,
                                         std::span<const std::uint8_t> planets,
                                         std::span<const std::uint8_t> players,
                                         std::span<const std::uint8_t> sightings);

// Puts a decoded game into the state: the saved parts, shipsShown from the
// planets' ships, and savedCurrentPlayer.
void takeSavedGame(GameState& state, const SavedGame& saved);

}  // namespace nebula
