// Output to a terminal that must never hold up the game: a seat at a table,
// whose player's window may freeze or whose link may stall. The descriptor
// is made non-blocking; what the terminal does not take at once waits here.
// Once `limit` bytes wait, what comes next is dropped and the terminal is
// behind: when it has taken everything, it needs its whole screen again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/clock.h"

namespace nebula {

class OutputQueue {
public:
    OutputQueue(int fd, std::size_t limit);
    // Gives the descriptor its flags back.
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Writes what the terminal takes now and keeps the rest, or drops it
    // all when the terminal is behind.
    void write(std::string_view bytes);
    // Writes what waits, as much as the terminal takes now; false when the
    // terminal is gone.
    bool flush();
    // Bytes wait, or the terminal is behind: it wants writing when it can.
    bool waiting() const { return sent_ < queue_.size() || behindSince_.has_value(); }
    // Since when the terminal has been behind, while it is.
    std::optional<SteadyClock::time_point> behindSince() const { return behindSince_; }
    // True once when a terminal that was behind has taken everything: it
    // is no longer behind, and needs its whole screen.
    bool caughtUp();
    // Drops what waits and forgets being behind (the terminal is given back:
    // what leaves the game's screen goes first).
    void discard();

private:
    int fd_;
    std::size_t limit_;
    int savedFlags_ = -1;
    std::string queue_;
    std::size_t sent_ = 0;  // the bytes of queue_ already written
    std::optional<SteadyClock::time_point> behindSince_;
    bool broken_ = false;
};

}  // namespace nebula
