#include "terminal/link_pace.h"

#include <algorithm>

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
    freeAt_ = std::max(freeAt_, now) + timeFor(static_cast<double>(bytes), rate_);
}

SteadyClock::time_point LinePace::receivedAt(SteadyClock::time_point now, std::size_t kernelQueued) const {
    if (!slow()) return {};
    if (kernelQueued == 0) return freeAt_;
    return std::max(freeAt_, now + timeFor(static_cast<double>(kernelQueued), rate_));
}

}  // namespace nebula
