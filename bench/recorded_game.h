// A whole recorded game played on the real binary in a pseudo-terminal:
// the four-player game of the transcripts (seed 307, two years, then a
// quit), its keys typed as a terminal sends them whenever the game waits.
// The game waits at a line read (the cursor shows) or at the command menu
// (its rows stand and nothing more arrives).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_game.h"

namespace nebula::bench {

// From the keys typed at one wait to the next wait.
struct Segment {
    std::chrono::steady_clock::time_point typed;
    std::chrono::steady_clock::time_point lastOutput;  // the last read before the next wait
    std::size_t bytes = 0;
    double milliseconds() const {
        return std::chrono::duration<double, std::milli>(lastOutput - typed).count();
    }
};

struct RecordedRun {
    bool finished = false;  // the game ended as recorded
    std::string why;        // when it did not
    std::vector<Segment> segments;
    std::size_t bytes = 0;
};

// The bytes of `output` that show: all but the pauses' filler (NUL) that
// the game sends on a link with a rate, which is the pauses' time on the
// line and no frame's byte.
std::size_t shownBytes(std::string_view output);

// The arguments the recorded game runs with.
std::vector<std::string> recordedGameArguments();

// Plays the recorded game on `game` (started with recordedGameArguments()).
// `onOutput` sees every read, after the segments' count.
RecordedRun playRecordedGame(e2e::PtyGame& game);

}  // namespace nebula::bench
