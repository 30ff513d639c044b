// Where saved games are kept.
#pragma once

#include <filesystem>

namespace nebula {

// $XDG_DATA_HOME/nebula-domination, by default ~/.local/share/nebula-domination.
// Not created here: the first save creates it.
std::filesystem::path defaultSaveFolder();

}  // namespace nebula
