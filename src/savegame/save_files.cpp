#include "savegame/save_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>

#include "core/cp437.h"

namespace nebula {

namespace fs = std::filesystem;

bool isSafeSaveName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    bool visible = false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b == '/' || b < 32 || b == 127) return false;
        // 255 is the no-break space of code page 437: a blank too.
        if (b != ' ' && b != 255) visible = true;
    }
    return visible;
}

fs::path saveFilePath(const fs::path& folder, std::string_view name, int which) {
    return folder / (cp437ToUtf8(name) + ".ZR" + std::to_string(which));
}

bool saveExists(const fs::path& folder, std::string_view name) {
    if (!isSafeSaveName(name)) return false;
    std::error_code ec;
    return fs::is_regular_file(saveFilePath(folder, name, 1), ec);
}

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t FileCalls::write(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileCalls::stat(const char* path, struct stat* info) { return ::stat(path, info); }
int FileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }
int FileCalls::flock(int fd, int operation) { return ::flock(fd, operation); }

FileCalls& systemFileCalls() {
    static FileCalls calls;
    return calls;
}

namespace {

// readWhole's answer for a name that is there but is no regular file.
constexpr int kNotRegular = -1;
// A hidden file of the name that another user owns: no save of ours wrote it.
constexpr int kNotOurs = -2;
// An old file longer than this is no saved game: a save over it is refused
// rather than copying it into the journal.
constexpr std::size_t kOldFileLimit = std::size_t{64} * 1024;
// How long a save or load waits for another one of the same name.
constexpr auto kLockPatience = std::chrono::seconds(10);

FileProblem problemOf(int error) {
    switch (error) {
        case 0:
            return FileProblem::none;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case kNotRegular:
            return FileProblem::missing;
        case EACCES:
        case EPERM:
        case EROFS:
        case kNotOurs:
            return FileProblem::noPermission;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileProblem::diskFull;
        default:
            return FileProblem::failed;
    }
}

// At a save nothing is "missing": a name that vanishes under it is a failure.
FileProblem saveProblemOf(int error) {
    FileProblem p = problemOf(error);
    return p == FileProblem::missing ? FileProblem::failed : p;
}

// 0 when a file is a regular one.
int regularFile(const struct stat& info) { return S_ISREG(info.st_mode) ? 0 : kNotRegular; }

// Reads a whole file, at most limit + 1 bytes of it, once accept (given its
// stat) returns 0: 0, what accept returned, or the errno of the call that
// failed (ELOOP for a symlink).
int readAccepted(FileCalls& calls, const fs::path& path, std::size_t limit, std::vector<std::uint8_t>& out,
                 int (*accept)(const struct stat&)) {
    out.clear();
    // Non-blocking, so that a pipe of that name cannot hang the game; a
    // symlink is not followed, so that no file elsewhere is read as a save.
    int fd = calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return errno;
    struct stat info {};
    int error = calls.fstat(fd, &info) == 0 ? accept(info) : errno;
    if (error == 0) {
        out.resize(limit + 1);
        std::size_t got = 0;
        while (got < out.size()) {
            ssize_t n = calls.read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
    }
    calls.close(fd);
    return error;
}

// Reads a whole regular file, at most limit + 1 bytes of it. 0, kNotRegular
// or the errno of the call that failed (ELOOP for a symlink).
int readWhole(FileCalls& calls, const fs::path& path, std::size_t limit, std::vector<std::uint8_t>& out) {
    return readAccepted(calls, path, limit, out, regularFile);
}

// Writes a new file and flushes it to the disk: 0 or errno. A delayed
// write error can show up at the close, so that counts too. Only a file
// this call creates is written: anything already at the path (a file that
// could not be removed, maybe another user's, or a symlink) fails with
// EEXIST.
int writeDurably(FileCalls& calls, const fs::path& path, const std::vector<std::uint8_t>& bytes,
                 mode_t mode) {
    int fd = calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return errno;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            calls.close(fd);
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    if (calls.fsync(fd) != 0) {
        int error = errno;
        calls.close(fd);
        return error;
    }
    return calls.close(fd) == 0 ? 0 : errno;
}

// Makes the renames and removals inside a folder last across a power cut.
int syncFolder(FileCalls& calls, const fs::path& folder) {
    int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    int error = calls.fsync(fd) == 0 ? 0 : errno;
    // Some file systems cannot flush a folder; their renames are all we get.
    if (error == EINVAL || error == ENOTSUP) error = 0;
    calls.close(fd);
    return error;
}

int renameFile(FileCalls& calls, const fs::path& from, const fs::path& to) {
    return calls.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes a file; one that is not there is removed already.
int removeFile(FileCalls& calls, const fs::path& path) {
    if (calls.unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

// 32-bit FNV-1a, enough to tell a journal we wrote whole from anything else.
std::uint32_t checksum(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

constexpr std::uint8_t kJournalMagic[4] = {'Z', 'R', 'J', '1'};

// Saved games may be read by others, as they always could; the journal and
// the lock are private.
constexpr mode_t kSaveMode = 0644;
constexpr mode_t kPrivateMode = 0600;

// 0 when a hidden file held open is one a save of ours could have made: a
// regular file of this user.
int ownRegularFile(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return kNotRegular;
    return info.st_uid == geteuid() ? 0 : kNotOurs;
}

// Reads the journal, at most limit + 1 bytes: 0, ENOENT when there is none,
// or why it is refused. It is never reached through a symlink, and only a
// regular file of this user is taken: anyone else's could roll a save back.
int readJournal(FileCalls& calls, const fs::path& path, std::size_t limit, std::vector<std::uint8_t>& out) {
    return readAccepted(calls, path, limit, out, ownRegularFile);
}

// A file name for a message on the player's terminal: UTF-8 as it is, any
// control character or byte that is not UTF-8 as '?', so that a name in the
// folder cannot send the terminal commands.
std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t length = decodeUtf8(text, i, cp);
        if (length == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            out += '?';
            i += length == 0 ? 1 : length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace

// The old files of a name: whether each was there, and its bytes.
struct SaveSlot::Journal {
    std::array<bool, 4> present{};
    SaveFileBytes files;

    // "ZRJ1", then for each file a byte 1 (there) or 0 (not there), its
    // length in 4 bytes and its bytes; last the checksum of all before it.
    std::vector<std::uint8_t> encode() const {
        std::vector<std::uint8_t> out(std::begin(kJournalMagic), std::end(kJournalMagic));
        for (std::size_t k = 0; k < 4; ++k) {
            out.push_back(present[k] ? 1 : 0);
            put32(out, static_cast<std::uint32_t>(files[k].size()));
            out.insert(out.end(), files[k].begin(), files[k].end());
        }
        put32(out, checksum(out, out.size()));
        return out;
    }

    static std::optional<Journal> decode(const std::vector<std::uint8_t>& in) {
        if (in.size() < 4 + 4 * 5 + 4 ||
            !std::equal(std::begin(kJournalMagic), std::end(kJournalMagic), in.begin()))
            return std::nullopt;
        const std::size_t end = in.size() - 4;
        if (get32(in, end) != checksum(in, end)) return std::nullopt;
        Journal j;
        std::size_t at = 4;
        for (std::size_t k = 0; k < 4; ++k) {
            if (at + 5 > end || in[at] > 1) return std::nullopt;
            j.present[k] = in[at] == 1;
            std::size_t length = get32(in, at + 1);
            at += 5;
            if (length > end - at || (!j.present[k] && length != 0)) return std::nullopt;
            j.files[k].assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                              in.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
        if (at != end) return std::nullopt;
        return j;
    }
};

SaveSlot::SaveSlot(const fs::path& folder, std::string_view name, FileCalls& calls)
    : SaveSlot(folder, isSafeSaveName(name) ? cp437ToUtf8(name) : std::string(), calls, DiskStem{}) {}

SaveSlot::SaveSlot(const fs::path& folder, std::string stem, FileCalls& calls, DiskStem)
    : calls_(calls),
      safe_(!stem.empty()),
      folder_(folder.empty() ? fs::path(".") : folder),
      stem_(std::move(stem)) {
    if (!safe_) return;
    lockError_ = takeLock();
    if (lock_) {
        recoveryError_ = recover();
    } else {
        noteInTheWay(".ZRL", lockError_);
        // Without the lock an unfinished save cannot be undone safely.
        struct stat info {};
        if (calls_.stat(path(".ZRJ").c_str(), &info) == 0) recoveryError_ = lockError_;
    }
}

SaveSlot::~SaveSlot() { releaseLock(); }

fs::path SaveSlot::path(std::string_view suffix) const {
    return folder_ / ("." + stem_ + std::string(suffix));
}

fs::path SaveSlot::target(int which) const { return folder_ / (stem_ + ".ZR" + std::to_string(which)); }

fs::path SaveSlot::temporary(int which) const { return path(".ZR" + std::to_string(which) + ".tmp"); }

// The lock is a hidden file held with flock; it is removed as it is let
// go, so the folder keeps only the saves. Someone who waited on a lock file
// that was removed meanwhile sees that it is no longer the one in the
// folder and tries again. The lock is private, and one that is not a
// regular file of this user is refused at once: another user who could
// open it could hold it and keep every save of the name waiting.
int SaveSlot::takeLock() {
    const fs::path lock = path(".ZRL");
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        int fd = calls_.open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateMode);
        if (fd < 0) return errno;
        struct stat held {};
        if (int refused = calls_.fstat(fd, &held) == 0 ? ownRegularFile(held) : errno) {
            calls_.close(fd);
            return refused;
        }
        if (calls_.flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            if (calls_.stat(lock.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                lock_.reset(fd);
                return 0;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            int error = errno;
            calls_.close(fd);
            return error;
        }
        calls_.close(fd);
        if (std::chrono::steady_clock::now() > deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SaveSlot::releaseLock() {
    if (!lock_) return;
    calls_.unlink(path(".ZRL").c_str());
    calls_.close(lock_.release());
}

// Keeps, for the player to read once the game is over, which hidden file
// of the name stands in the way and why, when `error` says one does: the
// game's own messages only say that the load or the save failed.
void SaveSlot::noteInTheWay(std::string_view suffix, int error) {
    const fs::path file = path(suffix);
    std::string why;
    switch (error) {
        case ELOOP:
            why = "is a symbolic link";
            break;
        case EISDIR:
        case kNotRegular:
            why = "is not a regular file";
            break;
        case kNotOurs:
            why = "belongs to another user";
            break;
        case EEXIST:
            why = "is left over and cannot be removed";
            break;
        case ETIMEDOUT:
            why = "is held by another game that does not let it go";
            break;
        case EACCES:
        case EPERM: {
            // Without a file there, it is the folder that may not be written.
            struct stat info {};
            if (calls_.stat(file.c_str(), &info) != 0) return;
            why = info.st_uid == geteuid() ? "may not be read or written" : "belongs to another user";
            break;
        }
        default:
            return;
    }
    if (note_.empty()) {
        note_ = printable("the saved game " + stem_ + " cannot be used while " + file.string() + " " + why);
    }
}

void SaveSlot::removeTemporaries() {
    for (int k = 1; k <= 4; ++k) calls_.unlink(temporary(k).c_str());
    calls_.unlink(path(".ZRJ.tmp").c_str());
}

// Puts the files of a journal back: each old file whose bytes differ is
// written again and renamed into place, a file that was not there is
// removed. The journal goes last, so a stop anywhere here leaves it for the
// next one to finish the job.
int SaveSlot::restore(const Journal& journal) {
    for (int k = 1; k <= 4; ++k) {
        const auto& old = journal.files[static_cast<std::size_t>(k - 1)];
        int error = 0;
        if (journal.present[static_cast<std::size_t>(k - 1)]) {
            std::vector<std::uint8_t> now;
            if (readWhole(calls_, target(k), old.size(), now) == 0 && now == old) continue;
            // An undo stopped earlier may have left this one.
            calls_.unlink(temporary(k).c_str());
            error = writeDurably(calls_, temporary(k), old, kSaveMode);
            if (error == 0) error = renameFile(calls_, temporary(k), target(k));
        } else {
            error = removeFile(calls_, target(k));
        }
        if (error) return error;
    }
    if (int error = syncFolder(calls_, folder_)) return error;
    if (int error = removeFile(calls_, path(".ZRJ"))) return error;
    removeTemporaries();
    // Should this last flush not hold, the journal comes back and is put
    // back once more, to the same files.
    syncFolder(calls_, folder_);
    return 0;
}

int SaveSlot::recover() {
    const fs::path journalPath = path(".ZRJ");
    std::vector<std::uint8_t> bytes;
    int error = readJournal(calls_, journalPath, 4 * (kOldFileLimit + 5) + 8, bytes);
    if (error == ENOENT) {
        removeTemporaries();
        return 0;
    }
    if (error) {
        // Nothing is put back or removed on the word of a journal we cannot
        // trust: the name stays as it is until the file is taken away.
        noteInTheWay(".ZRJ", error);
        return error;
    }
    std::optional<Journal> journal = Journal::decode(bytes);
    if (!journal) {
        // Not a journal written whole by a save: it cannot say what to put
        // back, and no file was replaced before a whole one was in place.
        if (int e = removeFile(calls_, journalPath)) return e;
        removeTemporaries();
        return 0;
    }
    return restore(*journal);
}

FileProblem SaveSlot::write(const SaveFileBytes& files) {
    if (!safe_) return FileProblem::failed;
    std::error_code ec;
    if (!lock_ && (lockError_ == ENOENT || lockError_ == ENOTDIR)) {
        // The folder is not there yet: make it, then take the lock.
        fs::create_directories(folder_, ec);
        if (ec) return saveProblemOf(ec.value());
        lockError_ = takeLock();
        if (lock_) recoveryError_ = recover();
        if (!lock_) noteInTheWay(".ZRL", lockError_);
    }
    if (!lock_) return saveProblemOf(lockError_);
    if (recoveryError_) return saveProblemOf(recoveryError_);

    // The old files go into the journal; a folder or anything but a file in
    // a file's place would make a rename fail half-way, so it is refused.
    Journal old;
    for (int k = 1; k <= 4; ++k) {
        auto i = static_cast<std::size_t>(k - 1);
        int error = readWhole(calls_, target(k), kOldFileLimit, old.files[i]);
        if (error == ENOENT) continue;
        if (error == kNotRegular || (error == 0 && old.files[i].size() > kOldFileLimit))
            return FileProblem::failed;
        if (error) return saveProblemOf(error);
        old.present[i] = true;
    }

    for (int k = 1; k <= 4; ++k) {
        if (int error =
                writeDurably(calls_, temporary(k), files[static_cast<std::size_t>(k - 1)], kSaveMode)) {
            if (error == EEXIST) noteInTheWay(".ZR" + std::to_string(k) + ".tmp", error);
            removeTemporaries();
            return saveProblemOf(error);
        }
    }
    const fs::path journalPath = path(".ZRJ");
    int error = writeDurably(calls_, path(".ZRJ.tmp"), old.encode(), kPrivateMode);
    if (error == EEXIST) noteInTheWay(".ZRJ.tmp", error);
    if (error == 0) error = renameFile(calls_, path(".ZRJ.tmp"), journalPath);
    if (error == 0) {
        error = syncFolder(calls_, folder_);
        // Nothing is replaced yet: a journal without its flush can simply go.
        if (error) removeFile(calls_, journalPath);
    }
    if (error) {
        removeTemporaries();
        return saveProblemOf(error);
    }

    for (int k = 1; k <= 4 && error == 0; ++k) error = renameFile(calls_, temporary(k), target(k));
    if (error == 0) error = syncFolder(calls_, folder_);
    // The commit: once the journal is gone, the new files are the save.
    if (error == 0) error = removeFile(calls_, journalPath);
    if (error) {
        // Put the old files back now; if even that fails, the journal stays
        // and the next save or load of the name finishes it.
        if (restore(old) != 0) recoveryError_ = error;
        return saveProblemOf(error);
    }
    syncFolder(calls_, folder_);
    return FileProblem::none;
}

ReadSaveFiles SaveSlot::read() {
    if (!safe_) return {FileProblem::missing, {}};
    // A folder we may not write to (copied saves on a read-only disk) or
    // one that is not there can still be read without the lock: no save of
    // ours can be writing into it.
    if (!lock_ && problemOf(lockError_) != FileProblem::missing &&
        problemOf(lockError_) != FileProblem::noPermission) {
        return {FileProblem::failed, {}};
    }
    if (recoveryError_) {
        FileProblem p = problemOf(recoveryError_);
        return {p == FileProblem::missing ? FileProblem::failed : p, {}};
    }
    const std::size_t limits[4] = {kGlobalsFileSize, kPlanetsFileSize, playersFileSize(kMaxHumans),
                                   kSightingsFileSize};
    ReadSaveFiles result;
    for (int k = 1; k <= 4; ++k) {
        auto i = static_cast<std::size_t>(k - 1);
        if (int error = readWhole(calls_, target(k), limits[i], result.files[i]))
            return {problemOf(error), {}};
    }
    return result;
}

std::vector<std::string> recoverSaveFolder(const fs::path& folder, FileCalls& calls) {
    std::set<std::string> stems;
    std::error_code ec;
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (file.size() < 2 || file[0] != '.') continue;
        for (std::string_view suffix :
             {".ZRL", ".ZRJ", ".ZRJ.tmp", ".ZR1.tmp", ".ZR2.tmp", ".ZR3.tmp", ".ZR4.tmp"}) {
            if (file.size() > suffix.size() + 1 && file.ends_with(suffix)) {
                stems.insert(file.substr(1, file.size() - 1 - suffix.size()));
            }
        }
    }
    std::vector<std::string> notes;
    for (const std::string& stem : stems) {
        SaveSlot slot(dir, stem, calls, SaveSlot::DiskStem{});
        if (!slot.note().empty()) notes.push_back(slot.note());
    }
    return notes;
}

}  // namespace nebula
