// Feeds arbitrary terminal bytes to the key parser, split at arbitrary
// points: it must never crash, and must always come back to reading keys.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "terminal/key_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    nebula::KeyParser parser(data[0] & 1);
    std::vector<nebula::KeyPress> out;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t step = 1 + data[0] % 7;
    for (std::size_t i = 0; i < bytes.size(); i += step) parser.feed(bytes.substr(i, step), out);
    parser.flushPending(out);
    out.clear();
    parser.feed("x", out);
    if (out.size() != 1 || out[0].code != 'x') __builtin_trap();
    return 0;
}
