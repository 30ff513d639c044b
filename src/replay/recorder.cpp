#include "replay/recorder.h"

#include <cerrno>

#include "replay/status_row.h"

namespace nebula {

std::string recordingFailureText(int error) {
    std::string why = error == ENOSPC || error == EDQUOT                    ? "THE DISK IS FULL"
                      : error == EACCES || error == EPERM || error == EROFS ? "NO PERMISSION TO WRITE IT"
                                                                            : "IT CANNOT BE WRITTEN";
    return joined({"RECORDING STOPPED: ", why, ". THE GAME PLAYS ON."});
}

Recorder::Recorder(Device& inner, std::function<long long()> waitClock)
    : DeviceWrapper(inner), waitClock_(std::move(waitClock)) {}

Recorder::~Recorder() {
    if (file_) std::fclose(file_);  // NOLINT(cppcoreguidelines-owning-memory): file_ is owned here
}

void Recorder::startWriting(const std::filesystem::path& path, const RecordingHeader& header) {
    if (started_) return;
    started_ = true;
    file_ = std::fopen(path.c_str(), "w");  // NOLINT(cppcoreguidelines-owning-memory): owned here
    if (!file_) {
        fail(errno);
        return;
    }
    writeLine(formatHeader(header));
    for (const std::string& line : pending_) {
        if (!file_) break;
        writeLine(line);
    }
    pending_.clear();
}

void Recorder::note(RecordedEvent event) {
    event.ms = now();
    std::string line = formatEvent(event);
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
    if (file_) std::fclose(file_);  // NOLINT(cppcoreguidelines-owning-memory): owned here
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
