// Where the game keeps its files, by the XDG base directory rules: saved
// games under the data folder, recordings under the state folder, the
// settings under the config folder, the table of a hosted game under the
// runtime folder. One rule decides for all of them: a variable counts when
// it holds an absolute path; empty, unset or relative, the default is used.
#pragma once

#include <filesystem>

namespace nebula {

// $XDG_DATA_HOME/nebula-domination, by default ~/.local/share/nebula-domination.
// Not created here: the first save creates it.
std::filesystem::path defaultSaveFolder();

// $XDG_STATE_HOME/nebula-domination, by default ~/.local/state/nebula-domination.
std::filesystem::path defaultRecordingFolder();

// $XDG_CONFIG_HOME/nebula-domination/settings, by default
// ~/.config/nebula-domination/settings.
std::filesystem::path defaultSettingsFile();

// $XDG_RUNTIME_DIR/nebula-domination/table, by default
// /tmp/nebula-domination-UID/table.
std::filesystem::path defaultTablePath();

}  // namespace nebula
