#include "savegame/save_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/cp437.h"

namespace nebula {

namespace fs = std::filesystem;

bool isSafeSaveName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b == '/' || b < 32 || b == 127) return false;
    }
    return true;
}

fs::path saveFilePath(const fs::path& folder, std::string_view name, int which) {
    return folder / (cp437ToUtf8(name) + ".ZR" + std::to_string(which));
}

bool saveExists(const fs::path& folder, std::string_view name) {
    if (!isSafeSaveName(name)) return false;
    std::error_code ec;
    return fs::is_regular_file(saveFilePath(folder, name, 1), ec);
}

namespace {

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int d) : fd(d) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Closes now and reports whether the close went well (a delayed write
    // error can show up only here).
    bool close() {
        int d = fd;
        fd = -1;
        return ::close(d) == 0;
    }
};

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeDurably(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.fd < 0) return false;
    if (!writeAll(file.fd, bytes)) return false;
    if (::fsync(file.fd) != 0) return false;
    return file.close();
}

// Makes the renames inside a folder last across a crash.
void syncFolder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) (void)::fsync(dir.fd);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readSaveFile(const fs::path& path, std::size_t limit) {
    // Non-blocking, so that a pipe of that name cannot hang the game.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::vector<std::uint8_t> bytes(limit + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

bool writeSaveFiles(const fs::path& folder, std::string_view name, const SaveFileBytes& files) {
    if (!isSafeSaveName(name)) return false;
    std::error_code ec;
    fs::path dir = folder.empty() ? fs::path(".") : folder;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) return false;

    fs::path targets[4];
    fs::path temporaries[4];
    std::string stamp = std::string(".") + std::to_string(::getpid()) + ".tmp";
    for (int i = 0; i < 4; ++i) {
        targets[i] = saveFilePath(dir, name, i + 1);
        // Hidden and ending in ".tmp": never the name of a file of any save.
        temporaries[i] = dir / (std::string(".") + targets[i].filename().string() + stamp);
    }
    auto removeTemporaries = [&] {
        for (const fs::path& t : temporaries) fs::remove(t, ec);
    };

    for (int i = 0; i < 4; ++i) {
        if (!writeDurably(temporaries[i], files[static_cast<std::size_t>(i)])) {
            removeTemporaries();
            return false;
        }
    }
    // A folder in the place of a file would make a rename fail halfway,
    // leaving old and new files mixed: refuse before the first rename.
    for (const fs::path& t : targets) {
        if (fs::is_directory(fs::symlink_status(t, ec))) {
            removeTemporaries();
            return false;
        }
    }
    for (int i = 0; i < 4; ++i) {
        fs::rename(temporaries[i], targets[i], ec);
        if (ec) {
            removeTemporaries();
            return false;
        }
    }
    syncFolder(dir);
    return true;
}

}  // namespace nebula
