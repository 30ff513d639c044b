#include "game/checksum.h"

#include "savegame/save_codec.h"

namespace nebula {

std::uint64_t storedStateChecksum(const GameState& state) {
    // The bytes go straight into the hash, in the files' order, unkept.
    ByteWriter hash = ByteWriter::fnv1a();
    writeSavedGame(state, hash, hash, hash, hash);
    return hash.hash();
}

}  // namespace nebula
