/*
 * Turns planets, players and sightings into plain byte sequences and back. Nothing in the bytes
 * marks a field, so each write function and its read counterpart must go through the same fields
 * in the same order and widths; a change on one side alone shifts all that follows. Wider reads
 * are built from ByteReader::u8, whose bounds check serves them all.
 */
#include "savegame/stored_forms.h"

#include <cmath>

namespace nebula {

namespace {
constexpr double kTwo39 = 549755813888.0;  // 2^39
}

// Byte 0 holds the exponent plus 129, bytes 1 to 5 the 39-bit fraction, low byte first, with the
// leading 1 left out and the sign in the top bit of byte 5. For -2.5, frexp gives 0.625 and 2, so
// e is 1 and m is 0.25 * 2^39 = 2^37: byte 0 is 130, byte 5 is 0x20 | 0x80 = 0xA0, the rest 0.
SixByteReal encodeSixByteReal(double value) {
    SixByteReal bytes{};
    // Infinities and NaN have no form here and are stored as zero, six 0 bytes.
    if (value == 0 || !std::isfinite(value)) return bytes;
    double a = std::fabs(value);
    // a = f * 2^(e + 1) with 1/2 <= f < 1, exactly: so 1 <= a/2^e < 2.
    int e = 0;
    const double f = std::frexp(a, &e);
    --e;
    auto m = static_cast<std::uint64_t>(std::llround((2 * f - 1.0) * kTwo39));
    // A fraction just under 1 can round up to 2^39, whose bit would land on the sign; it is
    // carried into the exponent instead.
    if (m >= (1ULL << 39)) {
        m = 0;
        ++e;
    }
    bytes[0] = static_cast<std::uint8_t>(e + 129);
    for (int i = 1; i <= 5; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m & 0xFF);
        m >>= 8;
    }
    if (value < 0) bytes[5] |= 0x80;
    return bytes;
}

// A zero in byte 0 means 0 whatever the other bytes hold. The sign bit is masked out of the
// fraction and applied last.
double decodeSixByteReal(const SixByteReal& b) {
    if (b[0] == 0) return 0;
    std::uint64_t m = b[1] | (std::uint64_t{b[2]} << 8) | (std::uint64_t{b[3]} << 16) |
                      (std::uint64_t{b[4]} << 24) | (std::uint64_t{b[5] & 0x7Fu} << 32);
    double v = std::ldexp(1.0 + static_cast<double>(m) / kTwo39, b[0] - 129);
    return (b[5] & 0x80) ? -v : v;
}

std::uint8_t ByteReader::u8() {
    if (pos_ >= bytes_.size()) throw Short();
    return bytes_[pos_++];
}

// Two statements fix which byte is read first; within one expression the order of the calls would
// be open. Bytes FE FF give 0xFFFE, which is -2.
std::int16_t ByteReader::i16() {
    std::uint16_t lo = u8();
    std::uint16_t hi = u8();
    return static_cast<std::int16_t>(lo | (hi << 8));
}

std::int32_t ByteReader::i32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
    return static_cast<std::int32_t>(v);
}

double ByteReader::real() {
    SixByteReal b{};
    for (auto& byte : b) byte = u8();
    return decodeSixByteReal(b);
}

// Fleet slots count from 1, so element 0 of the fleet arrays is not stored. Each slot takes 6
// bytes and the other fields 50, so a change here also changes the record's size.
void writePlanet(ByteWriter& out, const Planet& p) {
    out.u8(static_cast<std::uint8_t>(p.letter));
    out.i16(p.column);
    out.i16(p.row);
    out.i16(p.atmosphereClass);
    out.i16(p.sizeClass);
    out.i32(p.diameterKm);
    out.real(p.oxygen);
    out.real(p.nitrogen);
    out.real(p.carbonDioxide);
    out.real(p.otherGases);
    out.i16(p.owner);
    for (int k = 1; k <= kFleetSlots; ++k) out.i16(p.fleetOwner[k]);
    out.i16(p.production);
    out.i16(p.ships);
    out.i16(p.shipsAvailable);
    out.i16(p.probeColour);
    for (int k = 1; k <= kFleetSlots; ++k) out.i16(p.fleetShips[k]);
    for (int k = 1; k <= kFleetSlots; ++k) out.i16(p.fleetEta[k]);
    out.i16(p.fleetCount);
    out.u8(p.probed ? 1 : 0);
}

Planet readPlanet(ByteReader& in) {
    Planet p;
    p.letter = static_cast<char>(in.u8());
    p.column = in.i16();
    p.row = in.i16();
    p.atmosphereClass = in.i16();
    p.sizeClass = in.i16();
    p.diameterKm = in.i32();
    p.oxygen = in.real();
    p.nitrogen = in.real();
    p.carbonDioxide = in.real();
    p.otherGases = in.real();
    p.owner = in.i16();
    for (int k = 1; k <= kFleetSlots; ++k) p.fleetOwner[k] = in.i16();
    p.production = in.i16();
    p.ships = in.i16();
    p.shipsAvailable = in.i16();
    p.probeColour = in.i16();
    for (int k = 1; k <= kFleetSlots; ++k) p.fleetShips[k] = in.i16();
    for (int k = 1; k <= kFleetSlots; ++k) p.fleetEta[k] = in.i16();
    p.fleetCount = in.i16();
    // Any non-zero byte counts as probed, though writePlanet stores just 0 or 1.
    p.probed = in.u8() != 0;
    return p;
}

void writePlayer(ByteWriter& out, const Player& player) {
    out.shortString(player.name);
    out.shortString(player.rank);
}

// The strings' own lengths are already cut to their capacity, so an oversized length in the file
// shows only through these two pointers; either may be null.
Player readPlayer(ByteReader& in, std::uint8_t* nameLength, std::uint8_t* rankLength) {
    Player player;
    std::uint8_t n = in.shortString(player.name);
    std::uint8_t r = in.shortString(player.rank);
    if (nameLength) *nameLength = n;
    if (rankLength) *rankLength = r;
    return player;
}

void writeSighting(ByteWriter& out, const ShipSighting& s) {
    out.i16(s.seenShips);
    out.i16(s.seenYear);
}

ShipSighting readSighting(ByteReader& in) {
    ShipSighting s;
    s.seenShips = in.i16();
    s.seenYear = in.i16();
    return s;
}

}  // namespace nebula
