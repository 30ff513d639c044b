// The key table of the command menu.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/game.h"

namespace nebula {

using Command = void (*)(Game&);

// How the commands of a turn end: F10 ends the turn, Alt-S asks for the
// game to be saved (the menu comes back after it), Alt-Q quits the game.
enum class TurnEnd { over, save, quit };

// What a key at the command menu does: runs a command, or ends the turn's
// commands.
using MenuKey = std::variant<Command, TurnEnd>;

// F9: sound on when it was off, otherwise off.
void switchSound(Game& g);

// What a key code at the command menu does; no value when the key is not
// accepted. Plain characters with the same codes count the same.
std::optional<MenuKey> menuKey(std::uint8_t code);

}  // namespace nebula
