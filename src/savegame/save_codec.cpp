#include "savegame/save_codec.h"

#include <algorithm>

#include "savegame/stored_forms.h"

namespace nebula {

static_assert(kPlanetsFileSize == kPlanetCount * kPlanetRecordSize);
static_assert(kSightingsFileSize == kPlanetCount * kSightingRecordSize);

std::size_t playersFileSize(int humanCount) {
    return kPlayerRecordSize * static_cast<std::size_t>(humanCount + 1);
}

namespace {

int storedHumans(const GameState& s) { return std::clamp<int>(s.humanCount, 0, kMaxHumans); }

}  // namespace

void writeSavedGame(const GameState& s, ByteWriter& globals, ByteWriter& planets, ByteWriter& players,
                    ByteWriter& sightings) {
    for (std::int16_t v :
         {s.humanCount, s.year, s.finalYear, s.currentPlayer, s.planetsRemaining, s.yearsElapsed}) {
        globals.i16(v);
    }
    for (int i = 1; i <= kPlanetCount; ++i) writePlanet(planets, s.planet(i));
    for (int p = 0; p <= storedHumans(s); ++p) writePlayer(players, s.player(p));
    for (int i = 1; i <= kPlanetCount; ++i) writeSighting(sightings, s.shipLog[static_cast<std::size_t>(i)]);
}

SaveFileBytes encodeSavedGame(const GameState& s) {
    ByteWriter globals(kGlobalsFileSize);
    ByteWriter planets(kPlanetsFileSize);
    ByteWriter players(playersFileSize(storedHumans(s)));
    ByteWriter sightings(kSightingsFileSize);
    writeSavedGame(s, globals, planets, players, sightings);
    return {globals.take(), planets.take(), players.take(), sightings.take()};
}

namespace {

// Fleets fly at most from one corner of the map to the other: 39 columns
// and 23 rows take 20 years.
constexpr int kLongestFlight = 20;
// Offset of the `probed` byte in a planet record.
constexpr std::size_t kProbedOffset = kPlanetRecordSize - 1;

// False for NaN too.
bool within(double v, double low, double high) { return v >= low && v <= high; }

// The ranges that galaxy generation draws from and that no year of play
// leaves; a planet outside them did not come from a game.
bool planetIsPlayable(const Planet& p, int index, int humans) {
    if (p.letter != 64 + index) return false;
    if (p.owner < kDestroyed || p.owner > humans) return false;
    if (p.atmosphereClass < 1 || p.atmosphereClass > 9 || p.sizeClass < 1 || p.sizeClass > 5) return false;
    if (p.diameterKm < 5000 || p.diameterKm > 11499) return false;
    for (double gas : {p.oxygen, p.nitrogen, p.carbonDioxide, p.otherGases}) {
        if (!within(gas, 0, 100)) return false;
    }
    if (p.production < 0 || p.ships < 0 || p.shipsAvailable < 0) return false;
    if (p.probeColour < 1 || p.probeColour > 14) return false;
    if (p.fleetCount < 0 || p.fleetCount > kFleetSlots) return false;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(p.fleetCount); ++k) {
        if (p.fleetOwner[k] < kComputer || p.fleetOwner[k] > humans) return false;
        // A slot may hold a fleet that has lost all its ships or arrived
        // (eta -1): the next compaction removes it.
        if (p.fleetShips[k] < 0 || p.fleetEta[k] < -1 || p.fleetEta[k] > kLongestFlight) return false;
    }
    if (p.destroyed()) {
        // A nova takes every fleet headed for the planet with it.
        if (p.fleetCount != 0) return false;
    } else {
        if (p.column < 40 || p.column > 79 || p.row < 1 || p.row > 24) return false;
    }
    return true;
}

}  // namespace

std::optional<SavedGame> decodeSavedGame(std::span<const std::uint8_t> globals,
                                         std::span<const std::uint8_t> planets,
                                         std::span<const std::uint8_t> players,
                                         std::span<const std::uint8_t> sightings) {
    if (globals.size() != kGlobalsFileSize || planets.size() != kPlanetsFileSize ||
        sightings.size() != kSightingsFileSize) {
        return std::nullopt;
    }
    SavedGame g;
    ByteReader in1(globals);
    g.humanCount = in1.i16();
    g.year = in1.i16();
    g.finalYear = in1.i16();
    g.currentPlayer = in1.i16();
    g.planetsRemaining = in1.i16();
    g.yearsElapsed = in1.i16();
    if (g.humanCount < 1 || g.humanCount > kMaxHumans) return std::nullopt;
    if (g.currentPlayer < 1 || g.currentPlayer > g.humanCount) return std::nullopt;
    if (players.size() != playersFileSize(g.humanCount)) return std::nullopt;
    // A game starts in 2000..2900 and lasts 50..500 years; a save is made
    // in one of its years, before the last one is over.
    const int startYear = g.year - g.yearsElapsed;
    const int length = g.finalYear - startYear;
    if (g.yearsElapsed < 0 || startYear < 2000 || startYear > 2900 || length < 50 || length > 500 ||
        g.year > g.finalYear) {
        return std::nullopt;
    }

    ByteReader in2(planets);
    int existing = 0;
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = g.planets[static_cast<std::size_t>(i)];
        p = readPlanet(in2);
        if (!planetIsPlayable(p, i, g.humanCount)) return std::nullopt;
        if (planets[kPlanetRecordSize * static_cast<std::size_t>(i - 1) + kProbedOffset] > 1)
            return std::nullopt;
        if (!p.destroyed()) ++existing;
    }
    if (g.planetsRemaining != existing) return std::nullopt;

    ByteReader in3(players);
    for (int p = 0; p <= g.humanCount; ++p) {
        std::uint8_t nameLength = 0;
        std::uint8_t rankLength = 0;
        g.players[static_cast<std::size_t>(p)] = readPlayer(in3, &nameLength, &rankLength);
        if (nameLength > ShortString<15>::capacity() || rankLength > ShortString<25>::capacity()) {
            return std::nullopt;
        }
    }

    ByteReader in4(sightings);
    for (int i = 1; i <= kPlanetCount; ++i) {
        ShipSighting& seen = g.shipLog[static_cast<std::size_t>(i)];
        seen = readSighting(in4);
        // Never seen (-2), a nova (-1) or a ship count, in a year of this game.
        if (seen.seenShips < kNeverSeen || seen.seenYear < startYear || seen.seenYear > g.year) {
            return std::nullopt;
        }
    }
    return g;
}

void takeSavedGame(GameState& s, const SavedGame& saved) {
    s.humanCount = saved.humanCount;
    s.year = saved.year;
    s.finalYear = saved.finalYear;
    s.currentPlayer = saved.currentPlayer;
    s.planetsRemaining = saved.planetsRemaining;
    s.yearsElapsed = saved.yearsElapsed;
    s.planets = saved.planets;
    s.players = saved.players;
    s.shipLog = saved.shipLog;
    for (int i = 1; i <= kPlanetCount; ++i) s.shipsShown[static_cast<std::size_t>(i)] = s.planet(i).ships;
    s.savedCurrentPlayer = saved.currentPlayer;
}

}  // namespace nebula
