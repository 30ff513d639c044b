// Where the four files of a saved game are read and written, by name. The
// folder on disk is the usual store; a recording of a game puts itself in
// between to note what a load read, and a replay answers from the
// recording without touching the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "savegame/save_codec.h"

namespace nebula {

class SaveStore {
public:
    virtual ~SaveStore() = default;
    // Whether the first file of the name is there.
    virtual bool exists(std::string_view name) = 0;
    // The four files' bytes, each read as far as a save could make it plus
    // one byte (so a size check refuses a longer file); no value when one
    // cannot be read.
    virtual std::optional<SaveFileBytes> read(std::string_view name) = 0;
    // Writes the four files as one; false when that failed, and then the
    // old files of the name are kept.
    virtual bool write(std::string_view name, const SaveFileBytes& files) = 0;
};

// The saved games in a folder.
class FolderSaveStore : public SaveStore {
public:
    explicit FolderSaveStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    bool exists(std::string_view name) override;
    std::optional<SaveFileBytes> read(std::string_view name) override;
    bool write(std::string_view name, const SaveFileBytes& files) override;

private:
    std::filesystem::path folder_;
};

}  // namespace nebula
