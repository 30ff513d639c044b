/*
 * Turns each key read through the wrapped device into a text line stamped with game time, which
 * goes to a file or waits in pending_ until one is handed over. The start methods set started_,
 * take the file through writeInto and settle what becomes of the waiting lines; from then on
 * noteLine writes straight through. A failed write closes the file, and later lines are dropped
 * while device calls are still passed on, so the game never notices.
 */
#include "replay/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "replay/status_row.h"

namespace nebula {

std::string recordingFailureText(int error) {
    bool inTheWay =
        error == EEXIST || error == ELOOP || error == EISDIR || error == ENOTEMPTY || error == ENOTDIR;
    std::string why = error == ENOSPC || error == EDQUOT || error == EFBIG  ? "THE DISK IS FULL"
                      : error == EACCES || error == EPERM || error == EROFS ? "NO PERMISSION TO WRITE IT"
                      : inTheWay                                            ? "ANOTHER FILE IS IN ITS WAY"
                                                                            : "IT CANNOT BE WRITTEN";
    return joined({"RECORDING STOPPED: ", why, ". THE GAME PLAYS ON."});
}

RecordingFile openRecordingFile(const std::filesystem::path& path) {
    // No O_TRUNC here: the old content must survive until the checks below pass. The 0600 applies
    // only to a file this call creates, and O_NOFOLLOW makes a symlink fail with ELOOP.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return {-1, errno};
    int error = 0;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = errno;
    } else if (S_ISREG(info.st_mode)) {
        // Emptied only once it is private: a file this user may not make
        // private keeps what it held.
        if (((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) || ::ftruncate(fd.get(), 0) != 0)
            error = errno;
    }
    if (error != 0) return {-1, error};
    return {fd.release(), 0};
}

Recorder::Recorder(Device& inner, std::function<long long()> waitClock)
    : DeviceWrapper(inner), waitClock_(std::move(waitClock)) {}

Recorder::~Recorder() = default;

void Recorder::writeInto(RecordingFile file) {
    if (file.fd < 0) {
        // A missing file without an errno is reported as EIO, so the player still gets a message.
        fail(file.error != 0 ? file.error : EIO);
        return;
    }
    file_.reset(file.fd);
    // What is already in the file stays: the lines go on from its end.
    if (::lseek(file_.get(), 0, SEEK_END) < 0) fail(errno);
}

void Recorder::startWriting(RecordingFile file, const RecordingHeader& header) {
    // Writing starts once; a second file is closed unused.
    if (started_) {
        UniqueFd unused(file.fd);
        return;
    }
    started_ = true;
    writeInto(file);
    if (!file_) return;
    writeLine(formatHeader(header));
    for (const std::string& line : pending_) {
        // writeLine closes file_ when it fails, so the rest must not be tried on a closed
        // descriptor.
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
    // Moved out and cleared before the call, as a moved-from function may still test true and
    // players() would then open a second time.
    std::function<RecordingFile(const std::string&)> open = std::move(open_);
    open_ = nullptr;
    writeInto(open(start));
}

void Recorder::continueWriting(RecordingFile file) {
    pending_.clear();
    if (started_) {
        UniqueFd unused(file.fd);
        return;
    }
    started_ = true;
    writeInto(file);
}

void Recorder::players(int count) {
    begun_ = true;
    if (open_) openOnceBegun();
    inner().players(count);
}

void Recorder::note(RecordedEvent event) {
    // Any time the caller set is replaced: after 500 ms of pauses and 200 ms of waiting the event
    // gets 700.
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

// A line goes to the file whole, in as few writes as the system takes it.
void Recorder::writeLine(const std::string& line) {
    const std::string bytes = line + '\n';
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(file_.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of no bytes counts as an I/O error, otherwise this loop could spin for ever.
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
}

// The callers run after started_ is set, so with the file gone noteLine drops lines rather than
// piling them up in pending_.
void Recorder::fail(int error) {
    file_.reset();
    failure_ = recordingFailureText(error);
    showFailure_ = true;
    present(cells_, cursorColumn_, cursorRow_);
}

void Recorder::present(const Screen& cells, int cursorColumn, int cursorRow) {
    // fail() passes cells_ itself, which needs no copy.
    if (&cells != &cells_) cells_ = cells;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    presentWithStatus(inner(), cells, cursorColumn, cursorRow, showFailure_ ? std::string_view(failure_) : "",
                      attribute::of(kWhite, kRed));
}

KeyPress Recorder::nextKey(Read what) {
    long long before = waitClock_();
    KeyPress key = inner().nextKey(what);
    // The wait is added before the event is noted, so its time is when the key came; a clock that
    // stepped back adds nothing.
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
    // Counts the length asked for, not the time the inner device really takes.
    pausedMs_ += milliseconds;
    inner().pause(milliseconds);
}

}  // namespace nebula
