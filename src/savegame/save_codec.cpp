#include "savegame/save_codec.h"

#include <algorithm>

#include "savegame/stored_forms.h"

namespace nebula {

static_assert(kPlanetsFileSize == kPlanetCount * kPlanetRecordSize);
static_assert(kSightingsFileSize == kPlanetCount * kSightingRecordSize);

std::size_t playersFileSize(int humanCount) {
    return kPlayerRecordSize * static_cast<std::size_t>(humanCount + 1);
}

SaveFileBytes encodeSavedGame(const GameState& s) {
    SaveFileBytes files;

    ByteWriter globals;
    for (std::int16_t v :
         {s.humanCount, s.year, s.finalYear, s.currentPlayer, s.planetsRemaining, s.yearsElapsed}) {
        globals.i16(v);
    }
    files[0] = globals.bytes();

    ByteWriter planets;
    for (int i = 1; i <= kPlanetCount; ++i) writePlanet(planets, s.planet(i));
    files[1] = planets.bytes();

    ByteWriter players;
    int humans = std::clamp<int>(s.humanCount, 0, kMaxHumans);
    for (int p = 0; p <= humans; ++p) writePlayer(players, s.player(p));
    files[2] = players.bytes();

    ByteWriter sightings;
    for (int i = 1; i <= kPlanetCount; ++i) writeSighting(sightings, s.shipLog[static_cast<std::size_t>(i)]);
    files[3] = sightings.bytes();
    return files;
}

namespace {

bool planetIsPlayable(const Planet& p, int humans) {
    if (p.owner < kDestroyed || p.owner > humans) return false;
    if (p.fleetCount < 0 || p.fleetCount > kFleetSlots) return false;
    for (int k = 1; k <= p.fleetCount; ++k) {
        if (p.fleetOwner[static_cast<std::size_t>(k)] < kComputer ||
            p.fleetOwner[static_cast<std::size_t>(k)] > humans) {
            return false;
        }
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

    ByteReader in2(planets);
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = g.planets[static_cast<std::size_t>(i)];
        p = readPlanet(in2);
        if (!planetIsPlayable(p, g.humanCount)) return std::nullopt;
    }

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
    for (int i = 1; i <= kPlanetCount; ++i) g.shipLog[static_cast<std::size_t>(i)] = readSighting(in4);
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
