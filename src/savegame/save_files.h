// The four files of a saved game on disk: their names in the save folder,
// reading them, and writing them so that a failed save never harms an
// older save of the same name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "savegame/save_codec.h"

namespace nebula {

// A typed name (code page 437 bytes) that may name files inside the save
// folder: not empty, not "." or "..", and without "/", NUL or a control
// character. Anything else could reach outside the folder.
bool isSafeSaveName(std::string_view name);

// The file of a save name with extension ".ZR1".."ZR4" (`which` 1..4). The
// name is stored as UTF-8 on disk so that it reads as typed.
std::filesystem::path saveFilePath(const std::filesystem::path& folder, std::string_view name, int which);

// Whether the first file of the name exists as a regular file.
bool saveExists(const std::filesystem::path& folder, std::string_view name);

// Reads a regular file of at most `limit` bytes; a longer file gives
// limit + 1 bytes, so a size check refuses it. No value if it cannot be read.
std::optional<std::vector<std::uint8_t>> readSaveFile(const std::filesystem::path& path, std::size_t limit);

// Writes the four files of the name: each under a temporary name in the
// folder (created if need be), flushed to disk, and renamed into place only
// when all four are written. False when anything failed; then no file of
// the name has been replaced and no temporary file is left.
bool writeSaveFiles(const std::filesystem::path& folder, std::string_view name, const SaveFileBytes& files);

}  // namespace nebula
