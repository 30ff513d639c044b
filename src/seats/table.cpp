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

Table::Table(std::string path, bool privateDirectory) : path_(std::move(path)) {
    sockaddr_un address = addressOf(path_);
    if (privateDirectory) {
        std::string folder = folderOf(path_);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot create " + folder + ": " + std::strerror(errno));
        }
        struct stat st {};
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
            throw std::runtime_error(folder + " is not a folder of yours");
        }
        chmod(folder.c_str(), 0700);
    }
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening_ < 0)
        throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    int bound = ::bind(listening_, generic, sizeof address);
    if (bound != 0 && errno == EADDRINUSE) {
        // A socket left by a game that ended badly, or a game still on.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool alive = probe >= 0 && ::connect(probe, generic, sizeof address) == 0;
        if (probe >= 0) close(probe);
        if (alive) {
            close(listening_);
            throw std::runtime_error("a game is already hosted at " + path_);
        }
        unlink(path_.c_str());
        if (::bind(listening_, generic, sizeof address) != 0) {
            int error = errno;
            close(listening_);
            throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(error));
        }
    } else if (bound != 0) {
        int error = errno;
        close(listening_);
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(error));
    }
    // The folder decides who may open it.
    chmod(path_.c_str(), 0666);
    if (::listen(listening_, 8) != 0) {
        int error = errno;
        close(listening_);
        unlink(path_.c_str());
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(error));
    }
    fcntl(listening_, F_SETFL, fcntl(listening_, F_GETFL) | O_NONBLOCK);
}

Table::~Table() {
    if (listening_ >= 0) close(listening_);
    unlink(path_.c_str());
}

std::string Table::joinCommand() const { return "nebula --join --table " + path_; }

std::optional<JoinRequest> Table::accept() {
    int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return std::nullopt;
    JoinRequest request;
    request.socket = connection;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        request.uid = credentials.uid;
        request.pid = credentials.pid;
    }
    request.user = userName(request.uid);
    // The request comes in one message; a joiner that says nothing within
    // a second is not waited for.
    pollfd fd{connection, POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) {
        closeRequest(request);
        return std::nullopt;
    }
    char text[512];
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    iovec io{text, sizeof text - 1};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            int fds[2] = {-1, -1};
            std::memcpy(fds, CMSG_DATA(c), std::min<std::size_t>(count, 2) * sizeof(int));
            request.input = fds[0];
            request.output = fds[1];
            for (std::size_t i = 2; i < count; ++i) {
                int extra = -1;
                std::memcpy(&extra, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                close(extra);
            }
        }
    }
    std::string_view body(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n <= 0 || !body.starts_with(kHello) || request.input < 0 || request.output < 0) {
        closeRequest(request);
        return std::nullopt;
    }
    request.type = field(body, "term").value_or("");
    request.utf8 = field(body, "utf8").value_or("1") == "1";
    request.seat = std::atoi(field(body, "seat").value_or("0").c_str());
    fcntl(connection, F_SETFL, fcntl(connection, F_GETFL) | O_NONBLOCK);
    return request;
}

void tell(int socket, std::string_view word, std::string_view text) {
    std::string line(word);
    line += ' ';
    line += text;
    line += '\n';
    sendAll(socket, line);
}

void closeRequest(JoinRequest& request) {
    for (int* fd : {&request.socket, &request.input, &request.output}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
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

}  // namespace

int joinTable(const std::string& path, int seat) {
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
        return 1;
    }

    termios saved{};
    bool haveModes = tcgetattr(0, &saved) == 0;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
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
        return 1;
    }

    // Wait for the host's lines until it closes the connection.
    std::string lines;
    std::string last;  // the last word the host said: OK, NO or BYE
    std::string lastText;
    bool leaving = false;
    auto leaveBy = std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (joinerResized.exchange(false)) sendAll(connection, "W");
        if (joinerStop && !leaving) {
            // Ask the host for the terminal back; it closes when it has.
            leaving = true;
            shutdown(connection, SHUT_WR);
            leaveBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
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
    // The host gives the terminal back before it says BYE; a host that
    // vanished did not, and its modes and screen are undone here.
    if (last == "OK" || (last.empty() && !leaving)) resetTerminalScreen(1);
    if (haveModes) tcsetattr(0, TCSADRAIN, &saved);
    if (last == "NO") {
        std::fprintf(stderr, "nebula: %s\n", lastText.c_str());
        return 1;
    }
    if (last == "BYE") {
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
