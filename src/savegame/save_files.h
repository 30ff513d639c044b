// The four files of a saved game on disk: their names in the save folder,
// and reading and writing them as one whole.
//
// A save replaces all four files or none of them, even when the program is
// killed or the power fails half-way: before the first file is replaced,
// the old files' bytes (or the fact that there were none) go into a hidden
// journal beside them; the journal's removal, once all four are in place,
// is the moment the new save counts. Whoever opens the name next and finds
// a journal puts the old files back first. A hidden lock file lets one
// save or load of a name run at a time. The journal, the lock and the
// temporary files are named so that no save of any name can be one of them:
//   NAME.ZR1 .. NAME.ZR4   the saved game
//   .NAME.ZRL              the lock, there while a save or load holds it
//   .NAME.ZRJ              the journal, there while a save is unfinished
//   .NAME.ZR1.tmp .. .NAME.ZR4.tmp, .NAME.ZRJ.tmp   files being written
// The journal and the lock are private to their owner. Only a regular file
// of this user, never one reached through a symlink, is taken for either,
// and the temporary files are always new ones: a hidden file that is
// anything else keeps the name from being used, and the slot says which.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"
#include "savegame/save_codec.h"

namespace nebula {

// A typed name (code page 437 bytes) that may name files inside the save
// folder: not empty, not only blanks (the files would look nameless), not
// "." or "..", and without "/", NUL or a control character. Anything else
// could reach outside the folder.
bool isSafeSaveName(std::string_view name);

// The file of a save name with extension ".ZR1".."ZR4" (`which` 1..4). The
// name is stored as UTF-8 on disk so that it reads as typed.
std::filesystem::path saveFilePath(const std::filesystem::path& folder, std::string_view name, int which);

// Whether the first file of the name exists as a regular file.
bool saveExists(const std::filesystem::path& folder, std::string_view name);

// The system calls that saving and loading make, one virtual function each
// with the system's arguments and results (-1 and errno on failure), so
// that a test can make any one of them fail or stop the program there.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* bytes, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int fstat(int fd, struct stat* info);
    virtual int stat(const char* path, struct stat* info);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int flock(int fd, int operation);
};

// The calls as the system makes them.
FileCalls& systemFileCalls();

// Why a save or a load did not go through.
enum class FileProblem {
    none,
    missing,       // a file of the four is not there (load)
    noPermission,  // the folder or a file may not be read or written
    diskFull,      // no room on the disk, or over a size limit
    failed,        // anything else: an I/O error, a folder in a file's place, ...
};

// The files of a name as a load reads them; `files` is valid only without a problem.
struct ReadSaveFiles {
    FileProblem problem = FileProblem::none;
    SaveFileBytes files;
};

// One name in the save folder, held for one save or load. Opening it waits
// for any other save or load of the name to finish (for a few seconds at
// most), puts back the old files of a save that was stopped half-way, and
// removes the temporary files such a save left. Closing it lets the next
// one in.
class SaveSlot {
public:
    SaveSlot(const std::filesystem::path& folder, std::string_view name,
             FileCalls& calls = systemFileCalls());
    ~SaveSlot();
    SaveSlot(const SaveSlot&) = delete;
    SaveSlot& operator=(const SaveSlot&) = delete;

    // Writes the four files of the name as one whole, creating the folder if
    // need be. On any problem the name keeps its old files, byte for byte.
    FileProblem write(const SaveFileBytes& files);

    // Reads the four files, each of at most the size a save can have plus
    // one byte (a longer file gives that many, so a size check refuses it).
    ReadSaveFiles read();

    // Which hidden file of the name kept it from being saved or loaded, and
    // why, in a line for the player; empty when none did.
    const std::string& note() const { return note_; }

private:
    friend std::vector<std::string> recoverSaveFolder(const std::filesystem::path& folder, FileCalls& calls);
    struct Journal;
    struct DiskStem {};
    SaveSlot(const std::filesystem::path& folder, std::string stem, FileCalls& calls, DiskStem);
    std::filesystem::path path(std::string_view suffix) const;
    std::filesystem::path target(int which) const;
    std::filesystem::path temporary(int which) const;
    int takeLock();
    void releaseLock();
    int recover();
    int restore(const Journal& journal);
    void removeTemporaries();
    void noteInTheWay(std::string_view suffix, int error);

    FileCalls& calls_;
    bool safe_ = false;
    std::filesystem::path folder_;
    std::string stem_;       // the name as it is spelled on disk
    UniqueFd lock_;          // the lock file, open while the slot holds it
    int lockError_ = 0;      // errno when the lock could not be taken
    int recoveryError_ = 0;  // errno when an unfinished save could not be undone
    std::string note_;
};

// Puts back the old files of every save in the folder that was stopped
// half-way, and removes the temporary and lock files that killed saves and
// loads left: for the start of the game, so that every name in the folder
// holds a whole game. Gives the notes of the names that hidden files keep
// from being used (SaveSlot::note).
std::vector<std::string> recoverSaveFolder(const std::filesystem::path& folder,
                                           FileCalls& calls = systemFileCalls());

}  // namespace nebula
