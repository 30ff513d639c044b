/*
 * Tests the saved-game codec in both directions: a state must encode to exact bytes, and bytes
 * must decode to the expected state or be refused. smallGame() has its four files (globals,
 * planets, players, sightings) written out by hand, so a mistake made alike in encoding and
 * decoding still shows. midGame() goes through encoding, decoding, takeSavedGame() and a second
 * encoding. The table of refusals starts each case from a fresh encoding and changes a few bytes
 * through the offsets and helpers above it.
 */
#include "savegame/save_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/checksum.h"
#include "savegame/stored_forms.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small one-player game: planet A is the human's with one fleet coming
// home, Z was destroyed by a nova, every other planet is the computer's
// with nothing but its letter, map cell and the smallest classes and
// colour a planet can have.
GameState smallGame() {
    // Everything not set below stays zero, and the hand-written files count on that.
    GameState s{};
    s.humanCount = 1;
    s.year = 2300;
    s.finalYear = 2350;
    s.currentPlayer = 1;
    // One less than the 26 planets, because Z is gone; the decoder compares the two.
    s.planetsRemaining = 25;
    s.yearsElapsed = 7;
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        p.letter = static_cast<char>(64 + i);
        p.column = static_cast<std::int16_t>(40 + i);
        // Keeps the row within 1 to 24: planet 1 is in row 2, planet 24 in row 1, planet 26 in row
        // 3.
        p.row = static_cast<std::int16_t>(i % 24 + 1);
        p.atmosphereClass = 1;
        p.sizeClass = 1;
        p.diameterKm = 5000;
        p.probeColour = kBlue;
        // -2 ships stands for a planet never seen, -1 for one lost to a nova.
        s.shipLog[static_cast<std::size_t>(i)] = {-2, 2300};
    }
    Planet& a = s.planet(1);
    a.owner = 1;
    a.atmosphereClass = 2;
    a.sizeClass = 3;
    a.diameterKm = 8000;
    // 22.5 and 77.5 are exact in binary, so their bytes can be worked out by hand and compared
    // without a tolerance.
    a.oxygen = 22.5;
    a.nitrogen = 77.5;
    a.production = 12;
    a.ships = 90;
    a.shipsAvailable = 90;
    a.probeColour = kLightBlue;
    a.fleetCount = 1;
    // Fleet slots count from 1, as planets do.
    a.fleetOwner[1] = 1;
    a.fleetShips[1] = 10;
    a.fleetEta[1] = 3;
    a.probed = true;
    Planet& z = s.planet(26);
    // Owner, column and row all become -1 on a destroyed planet, while its letter, classes and
    // diameter stay valid.
    z.owner = -1;
    z.column = -1;
    z.row = -1;
    // Record 0 is the computer's; the humans start at 1.
    s.players[0].name.assign("DORKO");
    s.players[0].rank.assign("ADMIRAL");
    s.players[1].name.assign("ALICE");
    s.players[1].rank.assign("CAPTAIN");
    s.shipLog[1] = {90, 2300};
    s.shipLog[26] = {-1, 2299};
    return s;
}

// The files of smallGame(), written out byte by byte.
Bytes expectedGlobals() { return {0x01, 0x00, 0xFC, 0x08, 0x2E, 0x09, 0x01, 0x00, 0x19, 0x00, 0x07, 0x00}; }

// 26 records of 350 bytes, one for each planet in letter order. Only bytes that are not zero are
// filled in, low byte first.
Bytes expectedPlanets() {
    Bytes all;
    for (int i = 1; i <= 26; ++i) {
        Bytes p(350, 0);
        p[0] = static_cast<std::uint8_t>('A' + i - 1);
        // The low byte is enough, since the columns run from 41 to 66.
        p[1] = static_cast<std::uint8_t>(40 + i);
        p[3] = static_cast<std::uint8_t>(i % 24 + 1);
        p[5] = 1;     // atmosphere class
        p[7] = 1;     // size class
        // 5000 is 0x1388, stored as 88 13 00 00 in a field of four bytes.
        p[9] = 0x88;  // 5000 km
        p[10] = 0x13;
        p[145] = kBlue;  // picture colour
        if (i == 1) {
            // Bytes 0 to 40 of planet A. A real is an exponent byte, then the fraction with its
            // highest bits last: 22.5 is 1.40625 * 2^4, so the first byte is 129 + 4 = 0x85 and
            // the last 0.40625 * 128 = 0x34. 77.5 is 1.2109375 * 2^6, giving 0x87 and 0x1B.
            const Bytes head = {'A',  41, 0, 2, 0, 2,    0, 3, 0, 0x40, 0x1F, 0, 0,  // cell, classes, km
                                0x85, 0,  0, 0, 0, 0x34,                             // oxygen 22.5
                                0x87, 0,  0, 0, 0, 0x1B,                             // nitrogen 77.5
                                0,    0,  0, 0, 0, 0,    0, 0, 0, 0,    0,    0,     // the other gases
                                1,    0,                                             // owner
                                1,    0};                                            // fleetOwner[1]
            std::copy(head.begin(), head.end(), p.begin());
            // Starts at byte 139 and also replaces the blue set above for all planets with light
            // blue (9), so it has to come after it.
            const Bytes mid = {12, 0, 90, 0, 90, 0, 9, 0, 10, 0};  // production .. fleetShips[1]
            std::copy(mid.begin(), mid.end(), p.begin() + 139);
            p[247] = 3;  // fleetEta[1]
            p[347] = 1;  // fleetCount
            p[349] = 1;  // probed
        }
        if (i == 26) {
            // -1 in two's complement is FF FF.
            p[1] = p[2] = p[3] = p[4] = 0xFF;  // column and row -1
            p[37] = p[38] = 0xFF;              // owner -1
        }
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes expectedPlayers() {
    // Two records of 42 bytes, the computer's and the one human's. A name is a length byte and
    // room for 15 characters, a rank a length byte and room for 25: 16 + 26 = 42.
    Bytes b(84, 0);
    const Bytes text[] = {{5, 'D', 'O', 'R', 'K', 'O'},
                          {7, 'A', 'D', 'M', 'I', 'R', 'A', 'L'},
                          {5, 'A', 'L', 'I', 'C', 'E'},
                          {7, 'C', 'A', 'P', 'T', 'A', 'I', 'N'}};
    // Name and rank of record 0, then of record 1, which starts at 42.
    const int offsets[] = {0, 16, 42, 58};
    for (int k = 0; k < 4; ++k) std::copy(text[k].begin(), text[k].end(), b.begin() + offsets[k]);
    return b;
}

Bytes expectedSightings() {
    Bytes b;
    for (int i = 1; i <= 26; ++i) {
        // Each sighting is a ship count and a year of two bytes each: 5A 00 is 90, FE FF is -2, FC
        // 08 is 2300 and FB 08 is 2299.
        const Bytes one = i == 1    ? Bytes{0x5A, 0x00, 0xFC, 0x08}
                          : i == 26 ? Bytes{0xFF, 0xFF, 0xFB, 0x08}
                                    : Bytes{0xFE, 0xFF, 0xFC, 0x08};
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

TEST(SaveCodec, SmallGameGivesTheBytesWrittenOutByHand) {
    SaveFileBytes files = encodeSavedGame(smallGame());
    EXPECT_EQ(files[0], expectedGlobals());
    EXPECT_EQ(files[1], expectedPlanets());
    EXPECT_EQ(files[2], expectedPlayers());
    EXPECT_EQ(files[3], expectedSightings());
}

TEST(SaveCodec, TheStateChecksumIsTheHashOfTheFourFilesInOrder) {
    // 64-bit FNV-1a over the bytes written out by hand, one file after another.
    std::uint64_t expected = 0xcbf29ce484222325ULL;
    // The hash runs on from file to file without starting again, so the order of the files is part
    // of the result.
    for (const Bytes& file : {expectedGlobals(), expectedPlanets(), expectedPlayers(), expectedSightings()}) {
        for (std::uint8_t b : file) expected = (expected ^ b) * 0x100000001b3ULL;
    }
    EXPECT_EQ(storedStateChecksum(smallGame()), expected);
    GameState other = smallGame();
    // Planet 13 has a fleet count of 0, so this also shows that slots not in use are part of the
    // checksum.
    other.planet(13).fleetEta[50] = 1;  // the last slot of a planet in the middle
    EXPECT_NE(storedStateChecksum(other), expected);
}

TEST(SaveCodec, BytesWrittenOutByHandLoad) {
    // Starts from the hand-written bytes, not from the encoder's output, so the decoder is tested
    // by itself.
    auto saved =
        decodeSavedGame(expectedGlobals(), expectedPlanets(), expectedPlayers(), expectedSightings());
    // Stops the test here, since the lines below look inside the result.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->humanCount, 1);
    EXPECT_EQ(saved->year, 2300);
    EXPECT_EQ(saved->finalYear, 2350);
    EXPECT_EQ(saved->currentPlayer, 1);
    EXPECT_EQ(saved->planetsRemaining, 25);
    EXPECT_EQ(saved->yearsElapsed, 7);
    const Planet& a = saved->planets[1];
    EXPECT_EQ(a.letter, 'A');
    EXPECT_EQ(a.column, 41);
    EXPECT_EQ(a.row, 2);
    EXPECT_EQ(a.atmosphereClass, 2);
    EXPECT_EQ(a.sizeClass, 3);
    EXPECT_EQ(a.diameterKm, 8000);
    EXPECT_EQ(a.oxygen, 22.5);
    EXPECT_EQ(a.nitrogen, 77.5);
    EXPECT_EQ(a.carbonDioxide, 0.0);
    EXPECT_EQ(a.owner, 1);
    EXPECT_EQ(a.production, 12);
    EXPECT_EQ(a.ships, 90);
    EXPECT_EQ(a.shipsAvailable, 90);
    EXPECT_EQ(a.probeColour, kLightBlue);
    EXPECT_EQ(a.fleetCount, 1);
    EXPECT_EQ(a.fleetOwner[1], 1);
    EXPECT_EQ(a.fleetShips[1], 10);
    EXPECT_EQ(a.fleetEta[1], 3);
    EXPECT_TRUE(a.probed);
    EXPECT_EQ(saved->planets[13].letter, 'M');
    EXPECT_EQ(saved->planets[13].column, 53);
    EXPECT_EQ(saved->planets[26].owner, -1);
    EXPECT_EQ(saved->planets[26].column, -1);
    EXPECT_EQ(saved->players[0].name.str(), "DORKO");
    EXPECT_EQ(saved->players[1].rank.str(), "CAPTAIN");
    // The file holds records 0 and 1 only; the players after them must come out empty.
    EXPECT_EQ(saved->players[2].name.length, 0);
    EXPECT_EQ(saved->shipLog[1].seenShips, 90);
    EXPECT_EQ(saved->shipLog[2].seenShips, -2);
    EXPECT_EQ(saved->shipLog[26].seenShips, -1);
    EXPECT_EQ(saved->shipLog[26].seenYear, 2299);
}

// A game in the middle of play: four players, fleets under way on several
// planets, one planet destroyed, percentages that are not round numbers.
GameState midGame() {
    GameState s{};
    // Must come first: it fills the whole galaxy, and the lines below change parts of it.
    testing::makeSimpleGalaxy(s, 4);
    s.currentPlayer = 3;
    s.year = 2417;
    s.finalYear = 2500;
    // Puts the start at 2417 - 117 = 2300 and the length at 200 years, both within what the
    // decoder accepts.
    s.yearsElapsed = 117;
    s.planetsRemaining = 25;
    for (int i = 1; i <= kPlanetCount; ++i) {
        Planet& p = s.planet(i);
        // Thirds, sevenths and the like have no exact binary form, so the six-byte reals have to
        // round.
        p.oxygen = 100.0 / (i + 2);
        p.nitrogen = 0.01 * i;
        p.carbonDioxide = 100 - p.oxygen - p.nitrogen;
        // Reaches 5000 + 241 * 26 = 11266 km at planet 26, still below the limit of 11500.
        p.diameterKm = 5000 + 241 * i;
        // From no fleet to six, so that empty and partly filled slot lists both occur.
        p.fleetCount = static_cast<std::int16_t>(i % 7);
        for (int k = 1; k <= p.fleetCount; ++k) {
            // Owners run from 0, the computer, to 4, the last human.
            p.fleetOwner[static_cast<std::size_t>(k)] = static_cast<std::int16_t>((i + k) % 5);
            p.fleetShips[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(100 * k + i);
            // Slot 1 has an eta of -1, a fleet that has arrived, and slot 6 an eta of 4.
            p.fleetEta[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k - 2);
        }
        // Sighting years run from 2391 to 2416, between the start of the game and the present
        // year.
        s.shipLog[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(i * 3),
                                                  static_cast<std::int16_t>(2390 + i)};
    }
    // Close to the 32767 that two signed bytes can hold.
    s.planet(5).ships = 31000;
    s.planet(5).shipsAvailable = 12;  // sent ships this turn
    s.planet(9).owner = -1;
    s.planet(9).column = -1;
    s.planet(9).row = -1;
    s.planet(9).fleetCount = 0;  // the nova took its incoming fleets
    s.planet(3).owner = 4;
    s.shipLog[9] = {-1, 2410};
    // Exactly 15 characters, and the rank below exactly 25: both fields are full.
    s.players[3].name.assign("ABCDEFGHIJKLMNO");
    s.players[3].rank.assign("SUPREME GALACTIC OVERLORD");
    s.players[2].name.assign("\x8E\x99\x9A");  // code page 437 letters
    return s;
}

TEST(SaveCodec, MidGameRoundTripsByteForByte) {
    GameState original = midGame();
    SaveFileBytes files = encodeSavedGame(original);
    // Six values of 2 bytes, 26 planets of 350, five player records of 42 and 26 sightings of 4.
    EXPECT_EQ(files[0].size(), 12u);
    EXPECT_EQ(files[1].size(), 9100u);
    EXPECT_EQ(files[2].size(), 210u);
    EXPECT_EQ(files[3].size(), 104u);
    auto saved = decodeSavedGame(files[0], files[1], files[2], files[3]);
    ASSERT_TRUE(saved);

    GameState loaded{};
    // A year that is certainly wrong, so the check for 2417 below shows that loading replaced it.
    loaded.year = 1;
    takeSavedGame(loaded, *saved);
    SaveFileBytes again = encodeSavedGame(loaded);
    // Bytes are compared, not values: a real is rounded in the first encoding, and must then give
    // the same six bytes again.
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(again[static_cast<std::size_t>(f)], files[static_cast<std::size_t>(f)]) << f;

    EXPECT_EQ(loaded.currentPlayer, 3);
    EXPECT_EQ(loaded.savedCurrentPlayer, 3);
    EXPECT_EQ(loaded.year, 2417);
    EXPECT_EQ(loaded.planet(5).shipsAvailable, 12);
    // Slot 4 of planet 4: 100 * 4 + 4.
    EXPECT_EQ(loaded.planet(4).fleetShips[4], 404);
    EXPECT_EQ(loaded.planet(4).fleetEta[1], -1);
    EXPECT_EQ(loaded.player(3).rank.str(), "SUPREME GALACTIC OVERLORD");
    EXPECT_EQ(loaded.player(2).name.str(), "\x8E\x99\x9A");
    // A tolerance is needed because the six-byte real keeps fewer bits of 11.11... than a double
    // does.
    EXPECT_NEAR(loaded.planet(7).oxygen, 100.0 / 9, 1e-9);
    // The counts on show are not in the files; loading has to set them from the ships.
    for (int i = 1; i <= kPlanetCount; ++i) {
        EXPECT_EQ(loaded.shipsShown[static_cast<std::size_t>(i)], loaded.planet(i).ships) << i;
    }
    EXPECT_EQ(loaded.shipsShown[5], 31000);
    EXPECT_EQ(loaded.humanPlanets, 0);
    EXPECT_FALSE(loaded.resumingSavedGame);  // the loader sets it once the screen is cleared
}

TEST(SaveCodec, PlayerTableHoldsHumanCountPlusOneRecords) {
    for (int humans = 1; humans <= 4; ++humans) {
        // One record for the computer besides the humans: 84 bytes for one human, 210 for four.
        GameState s{};
        testing::makeSimpleGalaxy(s, humans);
        EXPECT_EQ(encodeSavedGame(s)[2].size(), 42u * static_cast<std::size_t>(humans + 1)) << humans;
    }
    // A loaded game with fewer players leaves no player of an earlier game behind.
    GameState four{};
    testing::makeSimpleGalaxy(four, 4);
    GameState two{};
    testing::makeSimpleGalaxy(two, 2);
    SaveFileBytes f = encodeSavedGame(two);
    auto saved = decodeSavedGame(f[0], f[1], f[2], f[3]);
    ASSERT_TRUE(saved);
    // Loads the two-player game over a state that still holds four, so players 3 and 4 have to be
    // emptied.
    takeSavedGame(four, *saved);
    EXPECT_EQ(four.humanCount, 2);
    EXPECT_EQ(four.player(3).name.length, 0);
    EXPECT_EQ(four.player(4).rank.length, 0);
}

// Sets a 16-bit little-endian value at an offset of a file.
void put16(Bytes& b, std::size_t offset, int value) {
    // Negative values work as well: -1 becomes FF FF and -2 becomes FE FF.
    b[offset] = static_cast<std::uint8_t>(value & 0xFF);
    b[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Offsets inside the planets file.
std::size_t planetAt(int i, std::size_t field) { return 350 * static_cast<std::size_t>(i - 1) + field; }
// The three fleet offsets point at slot 1 of lists of 50 two-byte values, so slot 2 is 2 bytes
// further and each list takes 100: 39 + 100 is kProduction, 147 + 100 is kFleetEta1. With
// planetAt(), the ships of planet 6 are at 350 * 5 + 141 = 1891.
constexpr std::size_t kLetter = 0, kColumn = 1, kRow = 3, kAtmosphere = 5, kSize = 7, kDiameter = 9,
                      kOxygen = 13, kNitrogen = 19, kCarbonDioxide = 25, kOtherGases = 31, kOwner = 37,
                      kFleetOwner1 = 39, kProduction = 139, kShips = 141, kShipsAvailable = 143,
                      kProbeColour = 145, kFleetShips1 = 147, kFleetEta1 = 247, kFleetCount = 347,
                      kProbed = 349;

// Overwrites the six bytes of one gas with the codec's own form of the value.
void putReal(Bytes& b, std::size_t offset, double value) {
    SixByteReal r = encodeSixByteReal(value);
    std::copy(r.begin(), r.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The year, the last year and the years played, with every sighting made
// in the year itself so that only the globals can be at fault.
void putYears(SaveFileBytes& f, int year, int finalYear, int elapsed) {
    // The start year is not stored; it follows as year less years played, so 2300 with 301 played
    // means a start of 1999.
    put16(f[0], 2, year);
    put16(f[0], 4, finalYear);
    put16(f[0], 10, elapsed);
    // A sighting must lie between the start and the present year, so one left at the old year
    // could get the save refused for the wrong reason.
    for (std::size_t i = 0; i < 26; ++i) put16(f[3], 4 * i + 2, year);
}

// A planet destroyed by a nova, as the nova leaves it.
void destroy(SaveFileBytes& f, int planet) {
    // All three marks and the count of 25 are set together, so the result is a valid save by
    // itself and a case can add its one fault on top.
    put16(f[1], planetAt(planet, kOwner), -1);
    put16(f[1], planetAt(planet, kColumn), -1);
    put16(f[1], planetAt(planet, kRow), -1);
    put16(f[0], 8, 25);
}

// One fleet in slot 1 of planet 6.
void oneFleet(SaveFileBytes& f, int ships, int eta) {
    // Count and owner are made valid here, which leaves the ships and the eta as the only things a
    // case puts to the test.
    put16(f[1], planetAt(6, kFleetCount), 1);
    put16(f[1], planetAt(6, kFleetOwner1), 1);
    put16(f[1], planetAt(6, kFleetShips1), ships);
    put16(f[1], planetAt(6, kFleetEta1), eta);
}

TEST(SaveCodec, RefusesEverySaveAGameCouldNotPlay) {
    // One change to a good save and whether the decoder must still take it. Most limits have a
    // case on either side, so a check that is too strict fails the test just as one that is too
    // lax does.
    struct Case {
        const char* what;
        std::function<void(SaveFileBytes&)> damage;
        bool accepted;
    };
    const Case cases[] = {
        {"untouched", [](SaveFileBytes&) {}, true},
        {"first file short", [](SaveFileBytes& f) { f[0].pop_back(); }, false},
        {"first file long", [](SaveFileBytes& f) { f[0].push_back(0); }, false},
        {"planets short", [](SaveFileBytes& f) { f[1].pop_back(); }, false},
        {"planets long", [](SaveFileBytes& f) { f[1].push_back(0); }, false},
        {"players short", [](SaveFileBytes& f) { f[2].resize(125); }, false},
        {"players for more humans", [](SaveFileBytes& f) { f[2].resize(168); }, false},
        {"sightings short", [](SaveFileBytes& f) { f[3].resize(100); }, false},
        {"sightings empty", [](SaveFileBytes& f) { f[3].clear(); }, false},
        {"no humans", [](SaveFileBytes& f) { put16(f[0], 0, 0); }, false},
        {"five humans",
         [](SaveFileBytes& f) {
             put16(f[0], 0, 5);
             // 252 is six records of 42, the right size for five humans, so only the number of
             // humans can be the reason for refusal.
             f[2].resize(252);
         },
         false},
        {"negative humans",
         [](SaveFileBytes& f) {
             put16(f[0], 0, -1);
             // -1 + 1 records make an empty file, so the size agrees with the count here too.
             f[2].clear();
         },
         false},
        {"three humans with three player records",
         [](SaveFileBytes& f) {
             put16(f[0], 0, 3);
             // Four records for three humans. The added one is all zeros, and an empty name and
             // rank are accepted.
             f[2].resize(168);
         },
         true},
        {"current player 0", [](SaveFileBytes& f) { put16(f[0], 6, 0); }, false},
        {"current player beyond the humans", [](SaveFileBytes& f) { put16(f[0], 6, 3); }, false},
        {"current player 2", [](SaveFileBytes& f) { put16(f[0], 6, 2); }, true},

        // The year: a start of 2000..2900, a length of 50..500 years, and a
        // save in a year of the game.
        {"year and last year 32767", [](SaveFileBytes& f) { putYears(f, 32767, 32767, 0); }, false},
        {"start 1999", [](SaveFileBytes& f) { putYears(f, 2300, 2350, 301); }, false},
        {"start 2000", [](SaveFileBytes& f) { putYears(f, 2300, 2350, 300); }, true},
        {"start 2900", [](SaveFileBytes& f) { putYears(f, 2900, 2950, 0); }, true},
        {"start 2901", [](SaveFileBytes& f) { putYears(f, 2901, 2951, 0); }, false},
        {"49 years", [](SaveFileBytes& f) { putYears(f, 2300, 2349, 0); }, false},
        {"500 years", [](SaveFileBytes& f) { putYears(f, 2300, 2800, 0); }, true},
        {"501 years", [](SaveFileBytes& f) { putYears(f, 2300, 2801, 0); }, false},
        {"in the last year", [](SaveFileBytes& f) { putYears(f, 2350, 2350, 50); }, true},
        {"after the last year", [](SaveFileBytes& f) { putYears(f, 2351, 2350, 51); }, false},
        {"negative years played", [](SaveFileBytes& f) { putYears(f, 2300, 2351, -1); }, false},

        {"planets remaining 25 of 26", [](SaveFileBytes& f) { put16(f[0], 8, 25); }, false},
        {"planets remaining 26 of 25",
         [](SaveFileBytes& f) {
             // destroy() sets the count to 25, so the wrong 26 has to be written after it.
             destroy(f, 8);
             put16(f[0], 8, 26);
         },
         false},
        {"planets remaining 25 of 25", [](SaveFileBytes& f) { destroy(f, 8); }, true},

        {"owner -2", [](SaveFileBytes& f) { put16(f[1], planetAt(4, kOwner), -2); }, false},
        {"owner beyond the humans", [](SaveFileBytes& f) { put16(f[1], planetAt(26, kOwner), 3); }, false},
        {"owner of the last human", [](SaveFileBytes& f) { put16(f[1], planetAt(26, kOwner), 2); }, true},
        {"letter of another planet", [](SaveFileBytes& f) { f[1][planetAt(3, kLetter)] = 'D'; }, false},
        {"atmosphere class 0", [](SaveFileBytes& f) { put16(f[1], planetAt(5, kAtmosphere), 0); }, false},
        {"atmosphere class 10", [](SaveFileBytes& f) { put16(f[1], planetAt(5, kAtmosphere), 10); }, false},
        {"size class 0", [](SaveFileBytes& f) { put16(f[1], planetAt(5, kSize), 0); }, false},
        {"size class 6", [](SaveFileBytes& f) { put16(f[1], planetAt(5, kSize), 6); }, false},
        {"diameter 4999 km", [](SaveFileBytes& f) { put16(f[1], planetAt(5, kDiameter), 4999); }, false},
        {"diameter 11500 km", [](SaveFileBytes& f) { put16(f[1], planetAt(5, kDiameter), 11500); }, false},
        {"diameter 65536 km", [](SaveFileBytes& f) { f[1][planetAt(5, kDiameter + 2)] = 1; }, false},
        {"class and diameter limits",
         [](SaveFileBytes& f) {
             // The highest classes and diameter on planet 5, the lowest on planet 6.
             put16(f[1], planetAt(5, kAtmosphere), 9);
             put16(f[1], planetAt(5, kSize), 5);
             put16(f[1], planetAt(5, kDiameter), 11499);
             put16(f[1], planetAt(6, kAtmosphere), 1);
             put16(f[1], planetAt(6, kSize), 1);
             put16(f[1], planetAt(6, kDiameter), 5000);
         },
         true},
        {"oxygen 100.5%", [](SaveFileBytes& f) { putReal(f[1], planetAt(7, kOxygen), 100.5); }, false},
        {"nitrogen -0.01%", [](SaveFileBytes& f) { putReal(f[1], planetAt(7, kNitrogen), -0.01); }, false},
        {"carbon dioxide 1e30%", [](SaveFileBytes& f) { putReal(f[1], planetAt(7, kCarbonDioxide), 1e30); },
         false},
        {"other gases -1e30%", [](SaveFileBytes& f) { putReal(f[1], planetAt(7, kOtherGases), -1e30); },
         false},
        // The largest real the six bytes hold: what made a probe show
        // -92233720368547758.08%.
        {"largest six-byte real",
         [](SaveFileBytes& f) {
             // The highest exponent and a full fraction; 7F in the last byte leaves the sign bit
             // clear, so the number is positive.
             std::fill_n(f[1].begin() + static_cast<std::ptrdiff_t>(planetAt(7, kOxygen)), 5, 0xFF);
             f[1][planetAt(7, kOxygen) + 5] = 0x7F;
         },
         false},
        {"gases 0% and 100%",
         [](SaveFileBytes& f) {
             putReal(f[1], planetAt(7, kOxygen), 100);
             putReal(f[1], planetAt(7, kNitrogen), 0);
             putReal(f[1], planetAt(7, kCarbonDioxide), 0);
             putReal(f[1], planetAt(7, kOtherGases), 0);
         },
         true},
        {"production -1", [](SaveFileBytes& f) { put16(f[1], planetAt(9, kProduction), -1); }, false},
        {"ships -1", [](SaveFileBytes& f) { put16(f[1], planetAt(9, kShips), -1); }, false},
        {"ships available -32768",
         [](SaveFileBytes& f) { put16(f[1], planetAt(9, kShipsAvailable), -32768); }, false},
        {"no production, no ships",
         [](SaveFileBytes& f) {
             // Zero is the lowest value allowed in all three fields, just above the refused -1.
             put16(f[1], planetAt(9, kProduction), 0);
             put16(f[1], planetAt(9, kShips), 0);
             put16(f[1], planetAt(9, kShipsAvailable), 0);
         },
         true},
        {"picture colour black", [](SaveFileBytes& f) { put16(f[1], planetAt(10, kProbeColour), kBlack); },
         false},
        {"picture colour white", [](SaveFileBytes& f) { put16(f[1], planetAt(10, kProbeColour), kWhite); },
         false},
        {"picture colours blue and yellow",
         [](SaveFileBytes& f) {
             put16(f[1], planetAt(10, kProbeColour), kBlue);
             put16(f[1], planetAt(11, kProbeColour), kYellow);
         },
         true},
        {"probed byte 2", [](SaveFileBytes& f) { f[1][planetAt(12, kProbed)] = 2; }, false},
        {"probed byte 1", [](SaveFileBytes& f) { f[1][planetAt(12, kProbed)] = 1; }, true},

        {"fleet count 51", [](SaveFileBytes& f) { put16(f[1], planetAt(2, kFleetCount), 51); }, false},
        {"fleet count -1", [](SaveFileBytes& f) { put16(f[1], planetAt(2, kFleetCount), -1); }, false},
        {"fleet count 50", [](SaveFileBytes& f) { put16(f[1], planetAt(2, kFleetCount), 50); }, true},
        {"slot in use owned by nobody",
         [](SaveFileBytes& f) {
             put16(f[1], planetAt(6, kFleetCount), 2);
             // Slot 2 belongs to player 3, but the base game has only two humans.
             put16(f[1], planetAt(6, kFleetOwner1 + 2), 3);
         },
         false},
        {"slot in use owned by -1",
         [](SaveFileBytes& f) {
             put16(f[1], planetAt(6, kFleetCount), 1);
             put16(f[1], planetAt(6, kFleetOwner1), -1);
         },
         false},
        {"slot above the count holds anything",
         [](SaveFileBytes& f) {
             // The count says one fleet, so what is in slot 2 is not looked at, however odd.
             put16(f[1], planetAt(6, kFleetCount), 1);
             put16(f[1], planetAt(6, kFleetOwner1 + 2), 999);
             put16(f[1], planetAt(6, kFleetShips1 + 2), -5);
             put16(f[1], planetAt(6, kFleetEta1 + 2), 999);
         },
         true},
        {"fleet of -1 ships", [](SaveFileBytes& f) { oneFleet(f, -1, 3); }, false},
        {"fleet 21 years away", [](SaveFileBytes& f) { oneFleet(f, 10, 21); }, false},
        {"fleet at eta -2", [](SaveFileBytes& f) { oneFleet(f, 10, -2); }, false},
        // The longest flight, and fleets the next compaction removes.
        {"fleet 20 years away", [](SaveFileBytes& f) { oneFleet(f, 10, 20); }, true},
        {"fleet arrived", [](SaveFileBytes& f) { oneFleet(f, 10, -1); }, true},
        {"fleet of no ships", [](SaveFileBytes& f) { oneFleet(f, 0, 2); }, true},

        {"name length 16", [](SaveFileBytes& f) { f[2][42] = 16; }, false},
        {"computer's rank length 26", [](SaveFileBytes& f) { f[2][16] = 26; }, false},
        {"last player's rank length 26", [](SaveFileBytes& f) { f[2][84 + 16] = 26; }, false},
        {"full-length name and rank",
         [](SaveFileBytes& f) {
             // Record 1 begins at 42 and its rank at 42 + 16 = 58; 15 and 25 are the most the two
             // fields have room for.
             f[2][42] = 15;
             f[2][58] = 25;
         },
         true},
        {"column 39", [](SaveFileBytes& f) { put16(f[1], planetAt(3, kColumn), 39); }, false},
        {"column 80", [](SaveFileBytes& f) { put16(f[1], planetAt(3, kColumn), 80); }, false},
        {"row 0", [](SaveFileBytes& f) { put16(f[1], planetAt(3, kRow), 0); }, false},
        {"row 25", [](SaveFileBytes& f) { put16(f[1], planetAt(3, kRow), 25); }, false},
        {"corner cells",
         [](SaveFileBytes& f) {
             // The map takes in columns 40 to 79 and rows 1 to 24; these are two opposite corners.
             put16(f[1], planetAt(3, kColumn), 79);
             put16(f[1], planetAt(3, kRow), 24);
             put16(f[1], planetAt(4, kColumn), 40);
             put16(f[1], planetAt(4, kRow), 1);
         },
         true},
        // A nova takes every fleet headed for the planet with it; one still
        // on its way would fight for a planet that no longer exists.
        {"destroyed planet with a fleet on its way",
         [](SaveFileBytes& f) {
             // Without the fleet this save would be accepted, as the case of 25 planets out of 25
             // shows.
             destroy(f, 8);
             put16(f[1], planetAt(8, kFleetCount), 1);
         },
         false},

        {"sighting of -3 ships", [](SaveFileBytes& f) { put16(f[3], 4 * 5, -3); }, false},
        {"sighting before the start", [](SaveFileBytes& f) { put16(f[3], 4 * 5 + 2, 2299); }, false},
        {"sighting after this year", [](SaveFileBytes& f) { put16(f[3], 4 * 5 + 2, 2301); }, false},
        {"nova and never-seen sightings",
         [](SaveFileBytes& f) {
             // Offset 4 * 5 is the ship count of planet 6. The two special values are allowed
             // there, while -3 is not.
             put16(f[3], 4 * 5, -1);
             put16(f[3], 4 * 6, -2);
         },
         true},
    };
    GameState base{};
    testing::makeSimpleGalaxy(base, 2);
    for (const Case& c : cases) {
        // Encoded anew each time, so the damage of one case does not carry over into the next.
        SaveFileBytes files = encodeSavedGame(base);
        c.damage(files);
        // The name of the case is printed on failure, since all of them share this one line.
        EXPECT_EQ(decodeSavedGame(files[0], files[1], files[2], files[3]).has_value(), c.accepted) << c.what;
    }
}

}  // namespace
}  // namespace nebula
