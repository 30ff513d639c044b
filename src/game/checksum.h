// A checksum of the whole stored state of a game: the bytes a save would
// write, so that two runs that agree on it agree on every saved byte.
#pragma once

#include <cstdint>

#include "core/game_state.h"

namespace nebula {

// 64-bit FNV-1a over the four files of a save of `state`, in order.
std::uint64_t storedStateChecksum(const GameState& state);

}  // namespace nebula
