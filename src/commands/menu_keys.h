// The key table of the command menu.
#pragma once

#include <cstdint>
#include <optional>

#include "core/game.h"

namespace nebula {

using Command = void (*)(Game&);

// F9: sound on when it was off, otherwise off.
void switchSound(Game& g);

// What a key code at the command menu does: no value when the key is not
// accepted; a null command for the keys the main loop carries out (end of
// turn, save, quit). Plain characters with the same codes count the same.
std::optional<Command> menuCommand(std::uint8_t code);

}  // namespace nebula
