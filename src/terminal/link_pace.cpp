/*
 * Reduces the link to one moment, freeAt_, when its last byte lands: wrote() pushes it later,
 * receivedAt() reads it, and fillUntil() turns the gap up to a target time back into bytes without
 * moving it, so filler must be passed to wrote() too.
 */
#include "terminal/link_pace.h"

#include <algorithm>
#include <cmath>

namespace nebula {

namespace {

SteadyClock::duration timeFor(double bytes, double rate) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(bytes / rate));
}

}  // namespace

double linkBytesPerSecond(double told, unsigned lineBits) {
    if (told > 0) return told;
    if (lineBits == 0 || lineBits == kUnknownLineBits) return 0;
    return lineBits / 10.0;
}

void LinePace::wrote(std::size_t bytes, SteadyClock::time_point now) {
    if (!slow() || bytes == 0) return;
    // An idle link starts from now, a busy one from the end of its backlog: at 960 bytes/s, 480
    // bytes written with 0.25 s still queued land 0.75 s from now.
    freeAt_ = std::max(freeAt_, now) + timeFor(static_cast<double>(bytes), rate_);
}

SteadyClock::time_point LinePace::receivedAt(SteadyClock::time_point now, std::size_t kernelQueued) const {
    if (!slow()) return {};
    if (kernelQueued == 0) return freeAt_;
    return std::max(freeAt_, now + timeFor(static_cast<double>(kernelQueued), rate_));
}

std::size_t LinePace::fillUntil(SteadyClock::time_point until, SteadyClock::time_point freeAt,
                                SteadyClock::time_point now) const {
    const auto from = std::max(freeAt, now);
    if (!slow() || until <= from) return 0;
    // To the nearest byte: the next pause measures from where this filler
    // really ends, so the half bytes do not add up.
    return static_cast<std::size_t>(
        std::llround(std::chrono::duration<double>(until - from).count() * rate_));
}

}  // namespace nebula
