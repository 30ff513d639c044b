/*
 * Builds a whole PNG in memory, then writes it out. writePng unpacks the pixels into rows of
 * bytes, has zlib compress them into a single IDAT, and frames each part with chunk, which relies
 * on putBigEndian for its numbers. The file is opened only after compression, so a refused picture
 * leaves an existing file alone.
 */
#include "png/png_file.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace nebula {

namespace {

// Highest byte first, whatever the machine's own order: 320 goes out as 00 00 01 40.
void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers type and data together.
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putBigEndian(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                       static_cast<uInt>(body.size()))));
}

}  // namespace

void writePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& pixels,
              bool alpha) {
    // The signs come first, since a negative width would turn into a huge unsigned number in the
    // product.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
        throw std::runtime_error("writePng: the picture does not have its size");
    }
    const int channels = alpha ? 4 : 3;
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + width * channels));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            if (alpha) raw += static_cast<char>((p >> 24) & 0xFF);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    // packedSize goes in as the room there is, the worst case, and comes back as the length used,
    // to which packed is cut.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        throw std::runtime_error("writePng: cannot compress");
    }
    packed.resize(packedSize);

    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header += '\x08';                    // bits a channel
    header += alpha ? '\x06' : '\x02';   // RGBA or RGB
    // The explicit length keeps the three zero bytes, where a bare literal would end at the first.
    header += std::string("\0\0\0", 3);  // deflate, adaptive filters, no interlace
    std::string file = "\x89PNG\r\n\x1a\n";
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace nebula
