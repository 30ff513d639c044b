/*
 * Pins the byte layout of stored planets, players, sightings and six-byte reals by comparing
 * encoder output with literal bytes. Integers are little-endian and records have no padding, so a
 * field that changes width or place shifts what follows it. Reading is checked too: planets must
 * survive a round trip, while bad lengths and short input have defined results.
 */
#include "savegame/stored_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nebula {
namespace {

TEST(SixByteReal, KnownValuesEncodeAndDecode) {
    struct Case {
        double value;
        SixByteReal bytes;
    };
    // Byte 0 is the exponent plus 129, and the fraction runs from low byte to high with its
    // leading 1 left out; the top bit of the last byte is the sign. So 10 = 1.25 * 2^3 gives 0x84,
    // and 0.25 * 128 = 0x20.
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},      {1, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {10, {0x84, 0x00, 0x00, 0x00, 0x00, 0x20}},     {100, {0x87, 0x00, 0x00, 0x00, 0x00, 0x48}},
        {-1, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},     {22.5, {0x85, 0x00, 0x00, 0x00, 0x00, 0x34}},
        {0.01, {0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}},   {0.5, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {-37.75, {0x86, 0x00, 0x00, 0x00, 0x00, 0x97}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeSixByteReal(c.value), c.bytes) << c.value;
        if (c.value != 0.01) {
            EXPECT_EQ(decodeSixByteReal(c.bytes), c.value) << c.value;
        } else {
            // 0.01 has no finite binary form, and 40 bits keep less of it than a double does, so
            // equality would fail.
            EXPECT_NEAR(decodeSixByteReal(c.bytes), 0.01, 1e-13);
        }
    }
}

TEST(SixByteReal, ZeroExponentIsZeroWhateverFollows) {
    EXPECT_EQ(decodeSixByteReal({0x00, 0xFF, 0x12, 0x34, 0x56, 0xFF}), 0.0);
}

TEST(SixByteReal, PercentagesSurviveWithFortyBitPrecision) {
    // Values just below a power of two round up into the next exponent.
    for (double v : {33.333333333333336, 12.7, 99.99999999999999, 63.99999999999999, 0.3, 7.0 / 3}) {
        double back = decodeSixByteReal(encodeSixByteReal(v));
        // 39 stored bits and the implied leading 1 keep the relative error within 2^-39.
        EXPECT_NEAR(back, v, std::fabs(v) * std::ldexp(1.0, -39)) << v;
    }
    // Rounding carries out of the fraction here, so the exponent must go up by one with the
    // fraction left at zero.
    EXPECT_EQ(encodeSixByteReal(63.99999999999999), encodeSixByteReal(64));
}

TEST(StoredPlanet, FieldsSitAtTheirOffsets) {
    Planet p;
    p.letter = 'Q';
    p.column = 0x1234;
    p.row = -2;
    p.atmosphereClass = 7;
    p.sizeClass = 5;
    p.diameterKm = 0x01020304;
    p.oxygen = 100;
    p.nitrogen = 22.5;
    p.carbonDioxide = 0;
    p.otherGases = -1;
    p.owner = -1;
    p.fleetOwner[1] = 3;
    p.fleetOwner[50] = 4;
    p.production = 300;
    p.ships = 32767;
    p.shipsAvailable = -32768;
    p.probeColour = kYellow;
    p.fleetShips[1] = 0x0A0B;
    p.fleetShips[50] = 9;
    p.fleetEta[1] = -1;
    p.fleetEta[50] = 6;
    p.fleetCount = 50;
    p.probed = true;

    ByteWriter out;
    writePlanet(out, p);
    const std::vector<std::uint8_t>& b = out.bytes();
    // This has to stop the test on failure, because the slices below are not bounds-checked.
    ASSERT_EQ(b.size(), 350u);
    auto at = [&](std::size_t offset, std::vector<std::uint8_t> want) {
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + static_cast<long>(offset),
                                            b.begin() + static_cast<long>(offset + want.size())),
                  want)
            << "offset " << offset;
    };
    at(0, {'Q', 0x34, 0x12, 0xFE, 0xFF, 7, 0, 5, 0, 0x04, 0x03, 0x02, 0x01});
    at(13, {0x87, 0, 0, 0, 0, 0x48, 0x85, 0, 0, 0, 0, 0x34, 0, 0, 0, 0, 0, 0, 0x81, 0, 0, 0, 0, 0x80});
    at(37, {0xFF, 0xFF, 3, 0});
    // The fleet arrays are stored from index 1, so entry 50 of the owners sits at 39 + 49 * 2 =
    // 137.
    at(137, {4, 0, 0x2C, 0x01, 0xFF, 0x7F, 0x00, 0x80, 14, 0, 0x0B, 0x0A});
    at(245, {9, 0, 0xFF, 0xFF});
    at(345, {6, 0, 50, 0, 1});

    ByteReader in(b);
    Planet back = readPlanet(in);
    EXPECT_EQ(in.position(), 350u);
    // Writing the planet again compares every stored byte, including entries not set above.
    ByteWriter again;
    writePlanet(again, back);
    EXPECT_EQ(again.bytes(), b);
}

TEST(StoredPlayer, FullNameAndRankFillTheirCapacity) {
    Player p;
    p.name.assign("ABCDEFGHIJKLMNO");
    p.rank.assign("SUPREME GALACTIC OVERLORD");
    ByteWriter out;
    writePlayer(out, p);
    const auto& b = out.bytes();
    // 1 + 15 for the name and 1 + 25 for the rank.
    ASSERT_EQ(b.size(), 42u);
    EXPECT_EQ(b[0], 15);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 16), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(b[16], 25);
    EXPECT_EQ(std::string(b.begin() + 17, b.end()), "SUPREME GALACTIC OVERLORD");
}

TEST(StoredPlayer, ReaderReportsLengthBytesAsStored) {
    std::vector<std::uint8_t> b(42, 'X');
    b[0] = 200;  // more than the name holds
    b[16] = 3;
    ByteReader in(b);
    std::uint8_t nameLength = 0;
    std::uint8_t rankLength = 0;
    Player p = readPlayer(in, &nameLength, &rankLength);
    // The raw byte is the only sign of a bad length, since the name itself is cut to 15.
    EXPECT_EQ(nameLength, 200);
    EXPECT_EQ(rankLength, 3);
    EXPECT_EQ(p.name.length, 15);  // never beyond the capacity in memory
    EXPECT_EQ(p.rank.str(), "XXX");
}

TEST(StoredSighting, FourBytesAndShortInputThrows) {
    ByteWriter out;
    writeSighting(out, {-2, 2900});
    EXPECT_EQ(out.bytes(), (std::vector<std::uint8_t>{0xFE, 0xFF, 0x54, 0x0B}));
    // One byte short: the first number fits, the second does not.
    std::vector<std::uint8_t> three{1, 2, 3};
    ByteReader in(three);
    EXPECT_THROW(readSighting(in), ByteReader::Short);
}

}  // namespace
}  // namespace nebula
