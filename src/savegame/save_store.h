// Where the four files of a saved game are read and written, by name. The
// folder on disk is the usual store; a recording of a game puts itself in
// between to note what a load read, and a replay answers from the
// recording without touching the folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "savegame/save_codec.h"
#include "savegame/save_files.h"

namespace nebula {

class SaveStore {
public:
    virtual ~SaveStore() = default;
    // Whether the first file of the name is there.
    virtual bool exists(std::string_view name) = 0;
    // The four files' bytes as a load reads them, or why they cannot be read.
    virtual ReadSaveFiles read(std::string_view name) = 0;
    // Writes the four files as one; on a problem the old files are kept.
    virtual FileProblem write(std::string_view name, const SaveFileBytes& files) = 0;
    // At the start of a game: puts whole again what saves stopped half-way
    // left behind.
    virtual void recover() {}
};

// The saved games in a folder. Each look, load and save holds its name's
// lock, and first undoes a save of the name that was stopped half-way.
class FolderSaveStore : public SaveStore {
public:
    explicit FolderSaveStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    bool exists(std::string_view name) override;
    ReadSaveFiles read(std::string_view name) override;
    FileProblem write(std::string_view name, const SaveFileBytes& files) override;
    void recover() override;

    // Which hidden files kept names from being saved or loaded, one line
    // each and each once, for the player to read when the game is over.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    void keep(const std::string& note);

    std::filesystem::path folder_;
    std::vector<std::string> notes_;
};

}  // namespace nebula
