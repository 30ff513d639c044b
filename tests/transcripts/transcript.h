// A transcript of whole games on the headless console: what the player saw
// at every wait for a key (the cells, the cursor, the clock), every tone
// with its time, and the files the game saved. Transcripts are written as
// text, read back, and compared so that the first difference is named.
//
// The text form, one game per file:
//   run N                      one run of the program, in order
//   wait N t=MS cursor=C,R     the game waits for its N-th key of the run
//   show t=MS ms=D cursor=C,R  the game pauses D ms on a new screen
//     rRR TEXT                 the rows whose text changed since the previous
//     aRR ATTRS                screen (blank at the start), then those
//                              whose attributes changed; rFF..LL stands for
//                              the rows FF to LL that read the same
//   tones @MS H:L H H @MS H:L  tones of H Hz for L ms (-1: still sounding),
//                              each after the last unless @MS gives its start;
//                              a tone without :L lasts as long as the last
//   end t=MS cursor=C,R        the run is over (screen changes as for wait)
//   closed WHY                 the run ended because its input ran out
//   file NAME bytes=N          a file the run saved (new or changed), then
//     OFFSET HEX               32 bytes per line
// TEXT is the row up to its last blank, code page 437 shown as UTF-8; a
// backslash is "\\" and a byte without a character of its own "\xHH".
// ATTRS are the 80 attribute bytes in hex, a run of n equal ones as HHxn.
// Lines starting with '#' are comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/console.h"

namespace nebula::transcript {

// The screen at a wait for a key, or while the game pauses (pauseMs > 0).
struct Snapshot {
    long long ms = 0;
    int column = 1;
    int row = 1;
    Screen screen{};
    int pauseMs = 0;
};

struct Tone {
    long long startMs = 0;
    int hertz = 0;
    long long lengthMs = -1;
    bool operator==(const Tone&) const = default;
};

struct Closed {
    std::string why;
    bool operator==(const Closed&) const = default;
};

// A screen, a tone or the closing of the input, in the order they came.
using Event = std::variant<Snapshot, Tone, Closed>;

struct SavedFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct Run {
    std::vector<Event> events;
    Snapshot end;
    std::vector<SavedFile> files;
};

using Transcript = std::vector<Run>;

// The text form; `header` goes first as comment lines.
std::string write(const Transcript& transcript, const std::string& header);

// Reads the text form. No value, and the line and what is wrong with it in
// `error`, when the text is not a transcript.
std::optional<Transcript> read(const std::string& text, std::string& error);

// The first difference between an expected and an actual transcript, said
// in words, or an empty string when they are the same.
std::string firstDifference(const Transcript& expected, const Transcript& actual);

}  // namespace nebula::transcript
