#include "seats/join.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/unique_fd.h"
#include "seats/table.h"
#include "seats/table_protocol.h"
#include "terminal/terminal_device.h"

namespace nebula {

namespace {

// How long a joiner asked to stop waits for the host to give its terminal
// back before it takes it back itself.
constexpr std::chrono::milliseconds kLeaveLimit{500};

// A join that ends before the host has the terminal: what to say, and the
// exit status.
class Refused : public std::runtime_error {
public:
    explicit Refused(const std::string& why, int exitStatus = 1)
        : std::runtime_error(why), status(exitStatus) {}
    int status;
};

uid_t expectedHost(const std::string& hostUser) {
    if (hostUser.empty()) return getuid();
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(hostUser.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        throw Refused("--host-user: there is no user " + hostUser, 2);
    }
    return found->pw_uid;
}

std::string cannotSitDown(const std::string& path, int error) {
    if (error == ENOENT || error == ECONNREFUSED)
        return "no game is hosted at " + path + " (one starts with nebula --host)";
    if (error == EACCES || error == EPERM)
        return "you may not sit down at " + path + ": " + std::strerror(error);
    return "cannot sit down at " + path + ": " + std::strerror(error);
}

// The table must be a socket itself (not a link to one) of the expected
// user, in a folder of his.
void checkTable(const std::string& path, uid_t expected) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) throw Refused(cannotSitDown(path, errno));
    const std::string refusal = "not sitting down at " + path + ": ";
    if (S_ISLNK(st.st_mode)) throw Refused(refusal + "it is a symbolic link, not a table");
    if (!S_ISSOCK(st.st_mode)) throw Refused("no game is hosted at " + path + ": it is not a table");
    if (st.st_uid != expected) {
        throw Refused(refusal + "the table is " + userName(st.st_uid) + "'s, not " + userName(expected) +
                      "'s");
    }
    const std::string folder = folderOf(path);
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Refused(refusal + "its folder " + folder + " is not a folder");
    if (st.st_uid != expected) {
        throw Refused(refusal + "its folder " + folder + " is " + userName(st.st_uid) + "'s, not " +
                      userName(expected) + "'s");
    }
}

struct Host {
    UniqueFd connection;
    ucred credentials{};
};

// The first step: a connection to the table at `path`, whose listening
// process must be the expected user's too (the socket may have been
// replaced since it was looked at).
Host connectToHost(const std::string& path, uid_t expected) {
    sockaddr_un address{};
    try {
        address = tableAddress(path);
    } catch (const std::runtime_error& e) {
        throw Refused(e.what());
    }
    checkTable(path, expected);
    Host host;
    host.connection.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!host.connection ||
        ::connect(host.connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw Refused(cannotSitDown(path, errno));
    }
    socklen_t length = sizeof host.credentials;
    if (getsockopt(host.connection.get(), SOL_SOCKET, SO_PEERCRED, &host.credentials, &length) != 0 ||
        host.credentials.uid != expected) {
        throw Refused("not sitting down at " + path + ": the game there is hosted by " +
                      userName(host.credentials.uid) + ", not by " + userName(expected));
    }
    return host;
}

// The second step: this terminal's descriptors go to the host, with its
// type, its locale, whether it is inside GNU screen (whose STY only this
// process sees) and the seat asked for.
void handOver(int connection, int seat, const std::string& path) {
    const char* type = std::getenv("TERM");
    std::string request(kJoinHello);
    request += "\nterm=" + std::string(type ? type : "") + "\nutf8=" + (localeIsUtf8() ? "1" : "0") +
               "\nseat=" + std::to_string(seat) + "\n";
    if (std::getenv("STY") != nullptr) request += "screen=1\n";
    int fds[2] = {0, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)]{};
    iovec io{request.data(), request.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    if (sendmsg(connection, &message, MSG_NOSIGNAL) < 0) {
        throw Refused("cannot sit down at " + path + ": " + std::strerror(errno));
    }
}

// What the host said last: OK, NO, BYE or LOST and its text; and whether
// the joiner asked for its terminal back.
struct Answer {
    std::string word;
    std::string text;
    bool leaving = false;
};

// The third step: the host's lines until it closes the connection. A stop
// signal asks the host for the terminal back and waits kLeaveLimit for it.
Answer waitForHost(int connection, SignalWatcher& signals) {
    Answer answer;
    std::string lines;
    unsigned resizes = signals.resizes();
    auto leaveBy = SteadyClock::time_point::max();
    for (;;) {
        if (signals.resizes() != resizes) {
            resizes = signals.resizes();
            sendAll(connection, "W");
        }
        if (signals.stopSignal() != 0 && !answer.leaving) {
            answer.leaving = true;
            shutdown(connection, SHUT_WR);
            leaveBy = SteadyClock::now() + kLeaveLimit;
        }
        int timeout = -1;
        if (answer.leaving) {
            timeout = millisecondsUntil(leaveBy);
            if (timeout <= 0) break;
        }
        pollfd wait[2] = {{connection, POLLIN, 0}, {signals.wakeDescriptor(), POLLIN, 0}};
        int ready = poll(wait, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (wait[1].revents & POLLIN) signals.drain();
        if (wait[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            ssize_t n = recv(connection, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            lines.append(buf, static_cast<std::size_t>(n));
            for (std::size_t end; (end = lines.find('\n')) != std::string::npos;) {
                std::string line = lines.substr(0, end);
                lines.erase(0, end + 1);
                auto space = line.find(' ');
                answer.word = line.substr(0, space);
                answer.text = space == std::string::npos ? "" : line.substr(space + 1);
            }
        }
    }
    return answer;
}

// This terminal as it was before the host had it: its settings, and its
// descriptors' flags (the host makes them non-blocking while it has it).
class TerminalAsItWas {
public:
    TerminalAsItWas()
        : haveModes_(tcgetattr(0, &modes_) == 0),
          inputFlags_(fcntl(0, F_GETFL)),
          outputFlags_(fcntl(1, F_GETFL)) {}
    // Puts it back; with `screen`, leaves the game's screen too.
    void restore(bool screen) const {
        if (inputFlags_ >= 0) fcntl(0, F_SETFL, inputFlags_);
        if (outputFlags_ >= 0) fcntl(1, F_SETFL, outputFlags_);
        if (screen) resetTerminalScreen(1);
        if (haveModes_) tcsetattr(0, TCSANOW, &modes_);
    }

private:
    termios modes_{};
    bool haveModes_;
    int inputFlags_;
    int outputFlags_;
};

// The last step: what the joiner says, and its exit status.
int farewell(const Answer& answer) {
    if (answer.word == "NO") {
        std::fprintf(stderr, "nebula: %s\n", answer.text.c_str());
        return 1;
    }
    if (answer.word == "BYE" || answer.word == "LOST") {
        std::fprintf(stderr, "nebula: %s\n", answer.text.c_str());
        return 0;
    }
    if (answer.word.empty() && !answer.leaving) {
        std::fputs("nebula: the host did not answer\n", stderr);
        return 1;
    }
    std::fputs("nebula: the game went away\n", stderr);
    return 1;
}

}  // namespace

int joinTable(const std::string& path, int seat, const std::string& hostUser, SignalWatcher& signals) {
    if (!isatty(0) || !isatty(1)) {
        std::fputs("nebula: --join needs a terminal: run it from a terminal window\n", stderr);
        return 1;
    }
    try {
        Host host = connectToHost(path, expectedHost(hostUser));
        std::fprintf(stderr, "nebula: sitting down at the table of %s (process %d) at %s\n",
                     userName(host.credentials.uid).c_str(), static_cast<int>(host.credentials.pid),
                     path.c_str());
        const TerminalAsItWas terminal;
        handOver(host.connection.get(), seat, path);
        const Answer answer = waitForHost(host.connection.get(), signals);
        host.connection.reset();
        // The host gives the terminal back before it says BYE. One that
        // vanished or did not answer in time did not, nor did one whose
        // terminal could not take it (LOST): it is given back here.
        terminal.restore(answer.word == "OK" || answer.word == "LOST" ||
                         (answer.word.empty() && !answer.leaving));
        return farewell(answer);
    } catch (const Refused& refused) {
        std::fprintf(stderr, "nebula: %s\n", refused.what());
        return refused.status;
    }
}

}  // namespace nebula
