// Records every key the game is given, with its time in milliseconds of
// game time, into a recording file, one line at a time and written at each
// key, so that a crash loses at most the last one. Game time is the sum of
// the game's pauses and of the time it waited for keys.
//
// Writing can start later than the game (a replay writes only once the
// player takes over, and a file is opened only once the game has begun:
// the device heard the number of players): what was noted before goes
// into the file first. A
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
    int fd = -1;  // handed on to the recorder, which owns it from then on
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
    // As above, once the game has begun (at once if it has), into the file
    // that `open` makes holding the lines it is given: the header and the
    // events noted so far.
    void startWritingOnceBegun(std::function<RecordingFile(const std::string& start)> open,
                               const RecordingHeader& header);
    // Goes on writing in `file`, which holds the header and every event
    // noted so far already: only what comes from now on is written.
    void continueWriting(RecordingFile file);
    // A note for the reader: a comment line, starting with "#".
    void comment(std::string_view text);
    // The game has begun: a new game has its players, or a saved one was loaded.
    bool begun() const { return begun_; }
    // Notes an event at the present game time.
    void note(RecordedEvent event);
    long long now() const { return pausedMs_ + waitedMs_; }
    bool writing() const { return static_cast<bool>(file_); }
    // Why the recording stopped; empty while it goes on.
    const std::string& failure() const { return failure_; }

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void players(int count) override;

private:
    void writeLine(const std::string& line);
    void noteLine(std::string line);
    void fail(int error);

    std::function<long long()> waitClock_;
    long long pausedMs_ = 0;
    long long waitedMs_ = 0;
    std::vector<std::string> pending_;  // lines before writing starts
    bool started_ = false;
    bool begun_ = false;
    // The file to make once the game has begun.
    std::function<RecordingFile(const std::string&)> open_;
    void openOnceBegun();
    // Takes the file of `file` to write into from its end; fails with its error.
    void writeInto(RecordingFile file);
    RecordingHeader header_;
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
