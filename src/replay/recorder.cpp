#include "replay/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "replay/status_row.h"

namespace nebula {

std::string recordingFailureText(int error) {
    bool inTheWay =
        error == EEXIST || error == ELOOP || error == EISDIR || error == ENOTEMPTY || error == ENOTDIR;
    std::string why = error == ENOSPC || error == EDQUOT                    ? "THE DISK IS FULL"
                      : error == EACCES || error == EPERM || error == EROFS ? "NO PERMISSION TO WRITE IT"
                      : inTheWay                                            ? "ANOTHER FILE IS IN ITS WAY"
                                                                            : "IT CANNOT BE WRITTEN";
    return joined({"RECORDING STOPPED: ", why, ". THE GAME PLAYS ON."});
}

RecordingFile openRecordingFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {-1, errno};
    int error = 0;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISREG(info.st_mode)) {
        // Emptied only once it is private: a file this user may not make
        // private keeps what it held.
        if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
            error = errno;
        } else if (::ftruncate(fd, 0) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        return {-1, error};
    }
    return {fd, 0};
}

Recorder::Recorder(Device& inner, std::function<long long()> waitClock)
    : DeviceWrapper(inner), waitClock_(std::move(waitClock)) {}

Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

void Recorder::startWriting(RecordingFile file, const RecordingHeader& header) {
    if (started_) {
        if (file.fd >= 0) ::close(file.fd);
        return;
    }
    started_ = true;
    if (file.fd < 0) {
        fail(file.error != 0 ? file.error : EIO);
        return;
    }
    file_ = ::fdopen(file.fd, "w");
    if (!file_) {
        int error = errno;
        ::close(file.fd);
        fail(error);
        return;
    }
    writeLine(formatHeader(header));
    for (const std::string& line : pending_) {
        if (!file_) break;
        writeLine(line);
    }
    pending_.clear();
}

void Recorder::startWritingOnceBegun(std::function<RecordingFile(const std::string&)> open,
                                     const RecordingHeader& header) {
    if (started_ || open_) return;
    open_ = std::move(open);
    header_ = header;
    if (begun_) openOnceBegun();
}

void Recorder::openOnceBegun() {
    std::string start = formatHeader(header_) + "\n";
    for (const std::string& line : pending_) {
        start += line;
        start += '\n';
    }
    pending_.clear();
    started_ = true;
    std::function<RecordingFile(const std::string&)> open = std::move(open_);
    open_ = nullptr;
    RecordingFile file = open(start);
    if (file.fd < 0) {
        fail(file.error != 0 ? file.error : EIO);
        return;
    }
    file_ = ::fdopen(file.fd, "a");
    if (!file_) {
        int error = errno;
        ::close(file.fd);
        fail(error);
    }
}

void Recorder::continueWriting(RecordingFile file) {
    pending_.clear();
    if (started_) {
        if (file.fd >= 0) ::close(file.fd);
        return;
    }
    started_ = true;
    if (file.fd < 0) {
        fail(file.error != 0 ? file.error : EIO);
        return;
    }
    file_ = ::fdopen(file.fd, "a");
    if (!file_) {
        int error = errno;
        ::close(file.fd);
        fail(error);
    }
}

void Recorder::players(int count) {
    begun_ = true;
    if (open_) openOnceBegun();
    inner().players(count);
}

void Recorder::note(RecordedEvent event) {
    event.ms = now();
    noteLine(formatEvent(event));
}

void Recorder::comment(std::string_view text) { noteLine(std::string(text)); }

void Recorder::noteLine(std::string line) {
    if (file_) {
        writeLine(line);
    } else if (!started_) {
        pending_.push_back(std::move(line));
    }
}

void Recorder::writeLine(const std::string& line) {
    errno = 0;
    if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
        fail(errno != 0 ? errno : EIO);
    }
}

void Recorder::fail(int error) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    failure_ = recordingFailureText(error);
    showFailure_ = true;
    present(cells_, cursorColumn_, cursorRow_);
}

void Recorder::present(const Screen& cells, int cursorColumn, int cursorRow) {
    if (&cells != &cells_) cells_ = cells;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    presentWithStatus(inner(), cells, cursorColumn, cursorRow, showFailure_ ? std::string_view(failure_) : "",
                      attribute::of(kWhite, kRed));
}

KeyPress Recorder::nextKey(Read what) {
    long long before = waitClock_();
    KeyPress key = inner().nextKey(what);
    waitedMs_ += std::max(0LL, waitClock_() - before);
    // The message has been seen: the game's next picture covers it.
    showFailure_ = false;
    RecordedEvent event;
    event.kind = what == Read::key ? RecordedEvent::Kind::key : RecordedEvent::Kind::type;
    event.key = key;
    note(event);
    return key;
}

void Recorder::pause(int milliseconds) {
    pausedMs_ += milliseconds;
    inner().pause(milliseconds);
}

}  // namespace nebula
