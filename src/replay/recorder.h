// Records every key the game is given, with its time in milliseconds of
// game time, into a recording file, one line at a time and written at each
// key, so that a crash loses at most the last one. Game time is the sum of
// the game's pauses and of the time it waited for keys.
//
// Writing can start later than the game (a replay writes only once the
// player takes over): what was noted before goes into the file first. A
// file that cannot be written never stops the game: the recorder says so
// once on the screen's last row and records no more. Recordings hold every
// key typed, so they are private to their owner (0600) and are never
// written through a symlink.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/unique_fd.h"
#include "replay/recording.h"

namespace nebula {

// A recording file opened for writing (`fd`), or why there is none
// (`error`, an errno).
struct RecordingFile {
    UniqueFd fd;
    int error = 0;
};

// Opens `path` to record into, replacing what a file there held. A symlink
// there is refused (ELOOP); a file that others may read is made private
// first, and is left untouched when it cannot be.
RecordingFile openRecordingFile(const std::filesystem::path& path);

class Recorder : public DeviceWrapper {
public:
    // `waitClock` gives milliseconds of a clock that runs while the game
    // waits for a key; the recorder counts what passes on it in each wait.
    Recorder(Device& inner, std::function<long long()> waitClock);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // From now on writes to `file` (which it closes when done): the header,
    // then the events noted so far, then each one as it comes. Without a
    // file, says why on the last row.
    void startWriting(RecordingFile file, const RecordingHeader& header);
    void startWriting(const std::filesystem::path& path, const RecordingHeader& header) {
        startWriting(openRecordingFile(path), header);
    }
    // Notes an event at the present game time.
    void note(RecordedEvent event);
    long long now() const { return pausedMs_ + waitedMs_; }
    bool writing() const { return static_cast<bool>(file_); }
    // Why the recording stopped; empty while it goes on.
    const std::string& failure() const { return failure_; }

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;

private:
    void writeLine(const std::string& line);
    void fail(int error);

    std::function<long long()> waitClock_;
    long long pausedMs_ = 0;
    long long waitedMs_ = 0;
    std::vector<std::string> pending_;  // lines before writing starts
    bool started_ = false;
    UniqueFd file_;
    std::string failure_;
    bool showFailure_ = false;
    Screen cells_{};
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
};

// The message on the last row when a recording cannot be written.
std::string recordingFailureText(int error);

}  // namespace nebula
