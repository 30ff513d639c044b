/*
 * Holds a terminal's unsent bytes as the part of queue_ past sent_. write() sends or stores,
 * flush() drains later, and after an overflow new bytes are refused until the backlog is flushed
 * and caughtUp() clears the mark, or discard() drops both. A failed write sets broken_ for good.
 */
#include "terminal/output_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nebula {

OutputQueue::OutputQueue(int fd, std::size_t limit) : fd_(fd), limit_(limit) {
    savedFlags_ = fcntl(fd_, F_GETFL);
    if (savedFlags_ >= 0) fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
}

OutputQueue::~OutputQueue() {
    // The descriptor is shared with the process that handed it over.
    if (savedFlags_ >= 0) fcntl(fd_, F_SETFL, savedFlags_);
}

void OutputQueue::write(std::string_view bytes) {
    if (broken_ || behindSince_ || bytes.empty()) return;
    if (sent_ < queue_.size() && !flush()) return;
    if (sent_ < queue_.size()) {
        // Only a backlog counts against the limit; an empty queue takes a block of any size. With
        // 900 bytes waiting and a limit of 1000, 200 more are dropped whole.
        if (queue_.size() - sent_ + bytes.size() > limit_) {
            behindSince_ = SteadyClock::now();
            return;
        }
        queue_.append(bytes);
        return;
    }
    queue_.assign(bytes);
    sent_ = 0;
    flush();
}

bool OutputQueue::flush() {
    while (!broken_ && sent_ < queue_.size()) {
        ssize_t n = ::write(fd_, queue_.data() + sent_, queue_.size() - sent_);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full terminal is no failure: sent_ marks where the next flush resumes.
            return true;
        } else {
            broken_ = true;
            discard();
        }
    }
    if (sent_ >= queue_.size()) {
        queue_.clear();
        sent_ = 0;
    }
    return !broken_;
}

bool OutputQueue::caughtUp() {
    if (!behindSince_ || sent_ < queue_.size()) return false;
    behindSince_.reset();
    return !broken_;
}

void OutputQueue::discard() {
    queue_.clear();
    sent_ = 0;
    behindSince_.reset();
}

}  // namespace nebula
