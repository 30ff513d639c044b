// A recording of a game as text: a header line with the format's version,
// the seed and the game's version, then one event per line (the keys with
// their times, the year checkpoints, what the loads of saved games read).
// docs/recording.md describes the format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.h"
#include "savegame/save_codec.h"
#include "savegame/save_files.h"

namespace nebula {

inline constexpr std::string_view kRecordingMagic = "NEBULA-DOMINATION-RECORDING";
inline constexpr int kRecordingVersion = 1;

struct RecordingHeader {
    int version = kRecordingVersion;
    std::uint64_t seed = 0;
    std::string gameVersion;
    bool muted = false;  // started with the sound off
};

struct RecordedEvent {
    enum class Kind {
        key,     // a key read on its own
        type,    // a key typed into a line
        year,    // the checkpoint after a year's update
        exists,  // a load looked for the first file of a name
        load,    // a load read the four files of a name
        save,    // a save of a name (for the reader; a replay skips it)
    };
    Kind kind = Kind::key;
    long long ms = 0;  // game time since the start
    KeyPress key{};
    int year = 0;
    std::uint64_t checksum = 0;
    std::string name;                         // exists, load, save
    bool found = false;                       // exists: yes
    FileProblem problem = FileProblem::none;  // load, save: what went wrong
    SaveFileBytes files;                      // load, without a problem
    bool operator==(const RecordedEvent&) const = default;
};

struct Recording {
    RecordingHeader header;
    std::vector<RecordedEvent> events;
};

// A recording that cannot be played: not one, from a newer format, or
// damaged. The message says which, in one line.
class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string formatHeader(const RecordingHeader& header);
// The parts one after another (messages and lines are built this way).
std::string joined(std::initializer_list<std::string_view> parts);
// One event as its line, without the newline.
std::string formatEvent(const RecordedEvent& event);
// Reads a whole recording; throws RecordingError. A last line cut short
// (the game was stopped while writing it) is left out.
Recording parseRecording(std::istream& in);
// The header line alone; throws RecordingError.
RecordingHeader parseRecordingHeader(std::string_view line);

// A name as one token: bytes outside the printable ASCII range, and '%'
// and '-', as %XX; the empty name as a lone '-'. nameFromToken reads one
// back (no value when it is no name token).
std::string nameToken(std::string_view name);
std::optional<std::string> nameFromToken(std::string_view token);

// The lines of a recording, each at most as long as any line the game
// writes: a longer one is refused (RecordingError) as soon as the limit is
// passed, so that none is ever held whole.
class RecordingLines {
public:
    explicit RecordingLines(std::istream& in);
    // The next line without its newline, or no value at the end.
    // `cutShort` tells a last line without a newline.
    std::optional<std::string_view> next(bool& cutShort);
    int number() const { return number_; }
    // The bytes read so far, the newlines included.
    std::uint64_t offset() const { return offset_; }

private:
    std::istream& in_;
    std::vector<char> buffer_;
    int number_ = 0;
    std::uint64_t offset_ = 0;
};

}  // namespace nebula
