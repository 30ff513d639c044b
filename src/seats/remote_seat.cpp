/*
 * Speaks the cell protocol over one socket: pictures, tones and the bell go out as framed
 * messages, and received bytes collect in input_ until whole messages can be cut from them and
 * their keys queued in keys_. The picture kept in shown_ is what each new one is compared with, so
 * only a change is sent. Waits poll the socket or the signals together with the caller's watch,
 * whose descriptors must start at index 2.
 */
#include "seats/remote_seat.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace nebula {

RemoteSeat::RemoteSeat(UniqueFd socket, SignalWatcher& signals, GameClock& clock)
    : socket_(std::move(socket)), signals_(signals), clock_(clock) {}

void RemoteSeat::send(std::string_view message) {
    std::string bytes = cells::framed(message);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // The socket may take only part: of 10 bytes with 4 taken, the other 6 go round again.
        // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE.
        ssize_t n = ::send(socket_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw InputClosed("the server went away", 1);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void RemoteSeat::present(const Screen& cells, int cursorColumn, int cursorRow) {
    std::string change = shown_.change(cells, cursorColumn, cursorRow, shown_.reading);
    if (!change.empty()) send(change);
}

bool RemoteSeat::readSome() {
    char buf[512];
    ssize_t n = ::recv(socket_.get(), buf, sizeof buf, MSG_DONTWAIT);
    // Nothing to read yet, or an interrupted call, is not the end of the socket.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    input_.append(buf, static_cast<std::size_t>(n));
    try {
        // One read can hold several messages or end inside one; the unfinished rest stays in
        // input_ for the next read.
        while (std::optional<std::string> message = cells::unframe(input_)) {
            if (std::optional<KeyPress> key = cells::keyOf(*message)) keys_.push_back(*key);
        }
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

void RemoteSeat::checkSignals() {
    signals_.drain();
    signals_.throwIfStopped();
}

std::optional<KeyPress> RemoteSeat::waitKey(WaitWatch* watch, Read what) {
    if ((what == Read::line) != shown_.reading) {
        // The cursor shows while a line is read.
        std::string change =
            shown_.change(shown_.cells, shown_.cursorColumn, shown_.cursorRow, what == Read::line);
        if (!change.empty()) send(change);
    }
    std::vector<pollfd> fds;
    while (keys_.empty()) {
        fds.assign({{socket_.get(), POLLIN, 0}, {signals_.wakeDescriptor(), POLLIN, 0}});
        if (watch) watch->addDescriptors(fds);
        int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno != EINTR) throw InputClosed("cannot read the seat", 1);
        if (ready <= 0) continue;
        if (fds[1].revents != 0) checkSignals();
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !readSome()) {
            throw InputClosed("the server went away", 1);
        }
        // A key that has come wins over the watch, whose descriptors poll reports again in a later
        // wait.
        if (keys_.empty() && watch &&
            std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; }) &&
            watch->handle(fds)) {
            return std::nullopt;
        }
    }
    clock_.keyTaken();
    KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
}

void RemoteSeat::pauseWatching(int milliseconds, WaitWatch* watch) {
    if (shown_.reading) {
        std::string change = shown_.change(shown_.cells, shown_.cursorColumn, shown_.cursorRow, false);
        if (!change.empty()) send(change);
    }
    // The deadline is fixed once, so time spent in the watch's handler counts towards the pause.
    const auto deadline = clock_.advance(milliseconds);
    std::vector<pollfd> fds;
    for (;;) {
        int left = millisecondsUntil(deadline);
        if (left <= 0) break;
        // What is typed now waits for its read.
        fds.assign({{signals_.wakeDescriptor(), POLLIN, 0}, {-1, 0, 0}});
        // The -1 entry, which poll ignores, fills the socket's place and keeps the watch's
        // descriptors at index 2.
        if (watch) watch->addDescriptors(fds);
        if (poll(fds.data(), fds.size(), left) <= 0) continue;
        if (fds[0].revents != 0) checkSignals();
        if (watch &&
            std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; })) {
            watch->handle(fds);
        }
    }
}

void RemoteSeat::setTone(int hertz) { send(cells::toneMessage(hertz)); }

bool RemoteSeat::dropInput() {
    for (pollfd fd{socket_.get(), POLLIN, 0}; poll(&fd, 1, 0) > 0; fd.revents = 0) {
        if (!readSome()) return false;
        if ((fd.revents & POLLIN) == 0) break;
    }
    // Only whole keys are dropped: input_ keeps a half-received message, or its remainder would be
    // misread as a new one.
    keys_.clear();
    return true;
}

void RemoteSeat::ringBell() { send(std::string(1, cells::kBell)); }

}  // namespace nebula
