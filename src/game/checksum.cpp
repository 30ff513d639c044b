#include "game/checksum.h"

#include "savegame/save_codec.h"

namespace nebula {

std::uint64_t storedStateChecksum(const GameState& state) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const auto& file : encodeSavedGame(state)) {
        for (std::uint8_t b : file) {
            h ^= b;
            h *= 0x100000001b3ULL;
        }
    }
    return h;
}

}  // namespace nebula
