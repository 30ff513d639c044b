// The stored forms of the game's records, as the saved game holds them:
// little-endian, field by field, without padding, whatever the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/game_state.h"

namespace nebula {

inline constexpr std::size_t kPlanetRecordSize = 350;
inline constexpr std::size_t kPlayerRecordSize = 42;
inline constexpr std::size_t kSightingRecordSize = 4;

using SixByteReal = std::array<std::uint8_t, 6>;

SixByteReal encodeSixByteReal(double value);
double decodeSixByteReal(const SixByteReal& bytes);

// Appends little-endian values to a byte vector; or, made by fnv1a(), folds
// the same bytes into a 64-bit FNV-1a hash and keeps none of them.
class ByteWriter {
public:
    ByteWriter() = default;
    // Room for `capacity` bytes from the start, for a record of known size.
    explicit ByteWriter(std::size_t capacity) { bytes_.reserve(capacity); }
    static ByteWriter fnv1a() {
        ByteWriter hasher;
        hasher.hashing_ = true;
        return hasher;
    }
    void u8(std::uint8_t v) {
        if (hashing_)
            hash_ = (hash_ ^ v) * 0x100000001b3ULL;
        else
            bytes_.push_back(v);
    }
    void i16(std::int16_t v) {
        auto u = static_cast<std::uint16_t>(v);
        u8(static_cast<std::uint8_t>(u & 0xFF));
        u8(static_cast<std::uint8_t>(u >> 8));
    }
    void i32(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF));
    }
    void real(double v) {
        for (std::uint8_t b : encodeSixByteReal(v)) u8(b);
    }
    template <int N>
    void shortString(const ShortString<N>& s) {
        u8(s.length);
        for (char c : s.chars) u8(static_cast<std::uint8_t>(c));
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The bytes written, handed over; the writer is left empty.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }
    // The hash of every byte written so far, for a writer made by fnv1a().
    std::uint64_t hash() const { return hash_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool hashing_ = false;
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Reads little-endian values in sequence; reading past the end throws.
class ByteReader {
public:
    struct Short : std::runtime_error {
        Short() : std::runtime_error("record too short") {}
    };
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t u8();
    std::int16_t i16();
    std::int32_t i32();
    double real();
    // Reads a short string; the length byte is returned as stored (it may
    // exceed the capacity in a damaged file), the text is cut to the capacity.
    template <int N>
    std::uint8_t shortString(ShortString<N>& s) {
        std::uint8_t len = u8();
        s.chars.fill(0);
        for (int i = 0; i < N; ++i) s.chars[static_cast<std::size_t>(i)] = static_cast<char>(u8());
        s.length = len > N ? static_cast<std::uint8_t>(N) : len;
        return len;
    }
    std::size_t position() const { return pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

void writePlanet(ByteWriter& out, const Planet& planet);
void writePlayer(ByteWriter& out, const Player& player);
void writeSighting(ByteWriter& out, const ShipSighting& sighting);

// Readers report the raw string length bytes so a loader can check them.
Planet readPlanet(ByteReader& in);
Player readPlayer(ByteReader& in, std::uint8_t* nameLength = nullptr, std::uint8_t* rankLength = nullptr);
ShipSighting readSighting(ByteReader& in);

}  // namespace nebula
