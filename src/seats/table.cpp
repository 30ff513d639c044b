#include "seats/table.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "terminal/terminal_device.h"

namespace nebula {

namespace {

constexpr std::string_view kHello = "nebula-join 1";

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the table's path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The value of "name=value" among the request's lines.
std::optional<std::string> field(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == '=') {
            return std::string(line.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return std::nullopt;
}

void sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string userName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

namespace {

// Binds with the socket file made 0666: the folder decides who may open it.
// The mode is set at birth, so no later chmod can be led elsewhere.
bool bindWithOpenMode(int socket, const sockaddr_un& address) {
    mode_t before = umask(0111);
    int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int error = errno;
    umask(before);
    errno = error;
    return bound == 0;
}

bool someoneListens(const sockaddr_un& address) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Creates the default table's folder, or takes it when it is this user's
// own, and keeps it to this user.
void makePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + folder + ": " + std::strerror(errno));
    }
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != getuid()) {
        throw std::runtime_error(folder + " is not a folder of yours");
    }
    fchmod(dir.get(), 0700);
}

}  // namespace

Table::Table(std::string path, bool privateDirectory) : path_(std::move(path)), showHost_(!privateDirectory) {
    if (privateDirectory) makePrivateFolder(folderOf(path_));
    listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listening_) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    bindOrTakeOver();
    struct stat st {};
    if (lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
        throw std::runtime_error("the table " + path_ + " was taken away while it was opened");
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (::listen(listening_.get(), 16) != 0) {
        int error = errno;
        unlink(path_.c_str());
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(error));
    }
}

// Binds at the path; a socket of this user's that nobody listens at any more
// (left by a game that ended badly) is replaced, anything else is left alone.
void Table::bindOrTakeOver() {
    sockaddr_un address = addressOf(path_);
    if (bindWithOpenMode(listening_.get(), address)) return;
    if (errno != EADDRINUSE) {
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(errno));
    }
    if (someoneListens(address)) throw std::runtime_error("a game is already hosted at " + path_);
    struct stat st {};
    if (lstat(path_.c_str(), &st) != 0) {
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        throw std::runtime_error(path_ + " is a symbolic link, not a table: it is left alone");
    }
    if (!S_ISSOCK(st.st_mode)) {
        throw std::runtime_error(path_ + " is not a table (it is a file): it is left alone");
    }
    if (st.st_uid != getuid()) {
        throw std::runtime_error(path_ + " is a table of " + userName(st.st_uid) + ": it is left alone");
    }
    unlink(path_.c_str());
    if (!bindWithOpenMode(listening_.get(), address)) {
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(errno));
    }
}

Table::~Table() {
    // Only the socket this table made: whatever took its place stays.
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device_ &&
        st.st_ino == inode_) {
        unlink(path_.c_str());
    }
}

std::string Table::joinCommand(int seat) const {
    std::string command = "nebula --join";
    if (seat != 0) command += " --seat " + std::to_string(seat);
    if (showHost_) command += " --host-user " + userName(getuid());
    return command + " --table " + path_;
}

void Table::addDescriptors(std::vector<pollfd>& fds) const {
    fds.push_back({listening_.get(), POLLIN, 0});
    for (const Waiting& w : waiting_) fds.push_back({w.socket.get(), POLLIN, 0});
}

std::vector<JoinRequest> Table::take(const std::vector<pollfd>& fds) {
    std::vector<JoinRequest> requests;
    auto ready = [&fds](int fd) {
        return std::any_of(fds.begin(), fds.end(),
                           [fd](const pollfd& f) { return f.fd == fd && f.revents != 0; });
    };
    const auto now = SteadyClock::now();
    std::erase_if(waiting_, [&](Waiting& w) {
        if (now - w.since > kWaitingLimit) return true;
        if (!ready(w.socket.get())) return false;
        bool failed = false;
        std::optional<JoinRequest> request = readRequest(w.socket, failed);
        if (request) requests.push_back(std::move(*request));
        return failed || request.has_value();
    });
    if (!ready(listening_.get())) return requests;
    // A crowd of connections is taken a bounded number at a time; each
    // request is usually there already, sent right after the connection.
    for (int taken = 0; taken < 32; ++taken) {
        UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) break;
        bool failed = false;
        std::optional<JoinRequest> request = readRequest(connection, failed);
        if (request) {
            requests.push_back(std::move(*request));
        } else if (!failed) {
            if (waiting_.size() >= kMaxWaiting) waiting_.erase(waiting_.begin());
            waiting_.push_back({std::move(connection), now});
        }
    }
    return requests;
}

std::optional<JoinRequest> Table::readRequest(UniqueFd& connection, bool& failed) {
    char text[512];
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    iovec io{text, sizeof text - 1};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(connection.get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return std::nullopt;
    JoinRequest request;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (i == 0 && !request.input) {
                request.input.reset(fd);
            } else if (i == 1 && !request.output) {
                request.output.reset(fd);
            } else {
                close(fd);
            }
        }
    }
    std::string_view body(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n <= 0 || !body.starts_with(kHello) || !request.input || !request.output) {
        failed = true;
        return std::nullopt;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        failed = true;
        return std::nullopt;
    }
    request.uid = credentials.uid;
    request.pid = credentials.pid;
    request.user = userName(request.uid);
    request.type = field(body, "term").value_or("");
    request.utf8 = field(body, "utf8").value_or("1") == "1";
    request.seat = std::atoi(field(body, "seat").value_or("0").c_str());
    request.socket = std::move(connection);
    return request;
}

void tell(int socket, std::string_view word, std::string_view text) {
    std::string line(word);
    line += ' ';
    line += text;
    line += '\n';
    sendAll(socket, line);
}

// --- The joining side ---------------------------------------------------

namespace {

std::atomic<int> joinerWake{-1};
std::atomic<bool> joinerStop{false};
std::atomic<bool> joinerResized{false};

void onJoinerSignal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH) {
        joinerResized = true;
    } else {
        joinerStop = true;
    }
    if (int fd = joinerWake.load(); fd >= 0) {
        char c = 0;
        [[maybe_unused]] auto n = ::write(fd, &c, 1);
    }
    errno = saved;
}

// How long a joiner asked to stop waits for the host to give its terminal
// back before it takes it back itself.
constexpr std::chrono::milliseconds kLeaveLimit{500};

std::optional<uid_t> userId(const std::string& name) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_uid;
    }
    return std::nullopt;
}

// Why the table at `path` is not one to hand a terminal to, or empty: it
// must be a socket itself (not a link to one) of the expected user, in a
// folder of his.
std::string distrust(const std::string& path, uid_t expected) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        int error = errno;
        if (error == ENOENT) return "no game is hosted at " + path + " (one starts with nebula --host)";
        if (error == EACCES || error == EPERM)
            return "you may not sit down at " + path + ": " + std::strerror(error);
        return "cannot sit down at " + path + ": " + std::strerror(error);
    }
    const std::string refusal = "not sitting down at " + path + ": ";
    if (S_ISLNK(st.st_mode)) return refusal + "it is a symbolic link, not a table";
    if (!S_ISSOCK(st.st_mode)) return "no game is hosted at " + path + ": it is not a table";
    if (st.st_uid != expected)
        return refusal + "the table is " + userName(st.st_uid) + "'s, not " + userName(expected) + "'s";
    std::string folder = folderOf(path);
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refusal + "its folder " + folder + " is not a folder";
    if (st.st_uid != expected)
        return refusal + "its folder " + folder + " is " + userName(st.st_uid) + "'s, not " +
               userName(expected) + "'s";
    return {};
}

}  // namespace

int joinTable(const std::string& path, int seat, const std::string& hostUser) {
    if (!isatty(0) || !isatty(1)) {
        std::fputs("nebula: --join needs a terminal: run it from a terminal window\n", stderr);
        return 1;
    }
    sockaddr_un address{};
    try {
        address = addressOf(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 1;
    }
    uid_t expected = getuid();
    if (!hostUser.empty()) {
        std::optional<uid_t> named = userId(hostUser);
        if (!named) {
            std::fprintf(stderr, "nebula: --host-user: there is no user %s\n", hostUser.c_str());
            return 2;
        }
        expected = *named;
    }
    if (std::string why = distrust(path, expected); !why.empty()) {
        std::fprintf(stderr, "nebula: %s\n", why.c_str());
        return 1;
    }
    int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0 || ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        if (error == ENOENT || error == ECONNREFUSED) {
            std::fprintf(stderr, "nebula: no game is hosted at %s (one starts with nebula --host)\n",
                         path.c_str());
        } else if (error == EACCES || error == EPERM) {
            std::fprintf(stderr, "nebula: you may not sit down at %s: %s\n", path.c_str(),
                         std::strerror(error));
        } else {
            std::fprintf(stderr, "nebula: cannot sit down at %s: %s\n", path.c_str(), std::strerror(error));
        }
        if (connection >= 0) close(connection);
        return 1;
    }
    // The process that listens there must be the expected user's too: the
    // socket may have been replaced since it was looked at.
    ucred host{};
    socklen_t length = sizeof host;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &host, &length) != 0 || host.uid != expected) {
        std::fprintf(stderr, "nebula: not sitting down at %s: the game there is hosted by %s, not by %s\n",
                     path.c_str(), userName(host.uid).c_str(), userName(expected).c_str());
        close(connection);
        return 1;
    }
    std::fprintf(stderr, "nebula: sitting down at the table of %s (process %d) at %s\n",
                 userName(host.uid).c_str(), static_cast<int>(host.pid), path.c_str());

    termios saved{};
    bool haveModes = tcgetattr(0, &saved) == 0;
    // The host makes the terminal's output non-blocking while it has it.
    const int inputFlags = fcntl(0, F_GETFL);
    const int outputFlags = fcntl(1, F_GETFL);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(connection);
        return 1;
    }
    joinerWake = wake[1];
    struct sigaction action {};
    action.sa_handler = onJoinerSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaction(sig, &action, nullptr);
    // The host reads this terminal now: Ctrl-Z must not hand it to the shell.
    signal(SIGTSTP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    const char* type = std::getenv("TERM");
    std::string request(kHello);
    request += "\nterm=" + std::string(type ? type : "") + "\nutf8=" + (localeIsUtf8() ? "1" : "0") +
               "\nseat=" + std::to_string(seat) + "\n";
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
        std::fprintf(stderr, "nebula: cannot sit down at %s: %s\n", path.c_str(), std::strerror(errno));
        close(connection);
        joinerWake = -1;
        close(wake[0]);
        close(wake[1]);
        return 1;
    }

    // Wait for the host's lines until it closes the connection.
    std::string lines;
    std::string last;  // the last word the host said: OK, NO, BYE or LOST
    std::string lastText;
    bool leaving = false;
    auto leaveBy = std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (joinerResized.exchange(false)) sendAll(connection, "W");
        if (joinerStop && !leaving) {
            // Ask the host for the terminal back; it closes when it has.
            leaving = true;
            shutdown(connection, SHUT_WR);
            leaveBy = std::chrono::steady_clock::now() + kLeaveLimit;
        }
        int timeout = -1;
        if (leaving) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                leaveBy - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
        }
        pollfd wait[2] = {{connection, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int ready = poll(wait, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (wait[1].revents & POLLIN) {
            char drain[64];
            while (read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (wait[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            ssize_t n = recv(connection, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            lines.append(buf, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = lines.find('\n')) != std::string::npos) {
                std::string line = lines.substr(0, end);
                lines.erase(0, end + 1);
                auto space = line.find(' ');
                last = line.substr(0, space);
                lastText = space == std::string::npos ? "" : line.substr(space + 1);
            }
        }
    }
    close(connection);
    joinerWake = -1;
    close(wake[0]);
    close(wake[1]);
    if (inputFlags >= 0) fcntl(0, F_SETFL, inputFlags);
    if (outputFlags >= 0) fcntl(1, F_SETFL, outputFlags);
    // The host gives the terminal back before it says BYE; a host that
    // vanished, or did not answer in time, did not, and neither did one
    // whose BYE the terminal could not take (LOST): its modes and screen
    // are undone here.
    if (last == "OK" || last == "LOST" || (last.empty() && !leaving)) resetTerminalScreen(1);
    if (haveModes) tcsetattr(0, TCSANOW, &saved);
    if (last == "NO") {
        std::fprintf(stderr, "nebula: %s\n", lastText.c_str());
        return 1;
    }
    if (last == "BYE" || last == "LOST") {
        std::fprintf(stderr, "nebula: %s\n", lastText.c_str());
        return 0;
    }
    if (last.empty() && !leaving) {
        std::fputs("nebula: the host did not answer\n", stderr);
        return 1;
    }
    std::fputs("nebula: the game went away\n", stderr);
    return 1;
}

}  // namespace nebula
