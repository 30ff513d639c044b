/*
 * Hosts the Unix socket through which other processes hand over their terminals, and turns each
 * accepted connection into a JoinRequest. Construction prepares the folder if asked, binds, notes
 * the socket file's identity and listens; the destructor uses that identity to decide whether to
 * unlink. In between, the caller polls the descriptors from addDescriptors and passes the results
 * to take, which reads requests through readRequest. A connection that has sent nothing yet stays
 * in waiting_ between calls. The free functions build addresses, look up user names and write
 * reply lines.
 */
#include "seats/table.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "seats/table_protocol.h"

namespace nebula {

// The length check leaves room for the terminating null: where sun_path has 108 bytes, as on
// Linux, a path of 107 fits and one of 108 throws.
sockaddr_un tableAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the table's path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Purely textual, without touching the disk: "/run/x/t" gives "/run/x", "/t" gives "/", and a bare
// "t" gives ".".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives up silently on any error but EINTR, so callers never learn that the peer is gone. On a
// non-blocking socket a full buffer ends it too, with the rest unsent. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE that would kill the process.
void sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {

// The value of "name=value" among the request's lines.
std::optional<std::string> field(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // The '=' must follow the name directly, so "seat" matches "seat=2" but not "seats=2". The
        // first match wins, and "term=" yields an empty string rather than no value.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == '=') {
            return std::string(line.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace

// A lookup that fails, or an entry too big for the buffer, falls back to the number just as an
// unknown user does.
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
    // A socket file starts from 0777, and 0777 without 0111 is 0666. The umask belongs to the
    // whole process, so it is put back at once; errno is carried across for the caller, who tells
    // EADDRINUSE from other failures.
    mode_t before = umask(0111);
    int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int error = errno;
    umask(before);
    errno = error;
    return bound == 0;
}

// Connecting is the test because a socket file outlives its process: a leftover one refuses the
// connection. The probe sends nothing, so a live table reads end of stream from it and drops it.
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
    // Owner and mode are checked and set through one descriptor, so both concern the same folder
    // even if the name is changed meanwhile. O_NOFOLLOW refuses a symbolic link as the last
    // component.
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != getuid()) {
        throw std::runtime_error(folder + " is not a folder of yours");
    }
    // An existing folder may have had wider permissions, which mkdir leaves as they were.
    fchmod(dir.get(), 0700);
}

}  // namespace

Table::Table(std::string path, bool privateDirectory) : path_(std::move(path)), showHost_(!privateDirectory) {
    if (privateDirectory) makePrivateFolder(folderOf(path_));
    listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listening_) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    bindOrTakeOver();
    // The identity is taken from the path, since fstat on the socket descriptor describes the
    // socket and not its file.
    struct stat st {};
    if (lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
        throw std::runtime_error("the table " + path_ + " was taken away while it was opened");
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (::listen(listening_.get(), 16) != 0) {
        int error = errno;
        // A constructor that throws never reaches the destructor, so the file is removed here,
        // with errno saved first because unlink may change it.
        unlink(path_.c_str());
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(error));
    }
}

// Binds at the path; a socket of this user's that nobody listens at any more
// (left by a game that ended badly) is replaced, anything else is left alone.
void Table::bindOrTakeOver() {
    sockaddr_un address = tableAddress(path_);
    if (bindWithOpenMode(listening_.get(), address)) return;
    if (errno != EADDRINUSE) {
        throw std::runtime_error("cannot open the table " + path_ + ": " + std::strerror(errno));
    }
    if (someoneListens(address)) throw std::runtime_error("a game is already hosted at " + path_);
    struct stat st {};
    // lstat looks at the name itself, so a link is reported as one instead of being judged by its
    // target.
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

// Seat 0 names no seat. With seat 2 and a private folder at "/x/t" the result is "nebula --join
// --seat 2 --table /x/t"; otherwise "--host-user" and the name come before "--table".
std::string Table::joinCommand(int seat) const {
    std::string command = "nebula --join";
    if (seat != 0) command += " --seat " + std::to_string(seat);
    if (showHost_) command += " --host-user " + userName(getuid());
    return command + " --table " + path_;
}

// Appends, so the caller may keep descriptors of its own in the same list; take finds them by
// number, not by position.
void Table::addDescriptors(std::vector<pollfd>& fds) const {
    fds.push_back({listening_.get(), POLLIN, 0});
    for (const Waiting& w : waiting_) fds.push_back({w.socket.get(), POLLIN, 0});
}

std::vector<JoinRequest> Table::take(const std::vector<pollfd>& fds) {
    std::vector<JoinRequest> requests;
    auto ready = [&fds](int fd) {
        // Any event counts, not just POLLIN, so a hang-up is read as well and its connection
        // dropped.
        return std::any_of(fds.begin(), fds.end(),
                           [fd](const pollfd& f) { return f.fd == fd && f.revents != 0; });
    };
    const auto now = SteadyClock::now();
    // Connections already waiting go before new ones are accepted: a new connection may reuse a
    // number just closed, and must not be matched with the old poll result. Age is tested first,
    // so one past the limit goes even if it has data.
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
        // The listening socket does not block, so an empty queue ends the loop here. Beyond 32,
        // connections stay queued and the next poll reports them.
        if (!connection) break;
        bool failed = false;
        std::optional<JoinRequest> request = readRequest(connection, failed);
        if (request) {
            requests.push_back(std::move(*request));
        } else if (!failed) {
            // New entries go to the back, so the front is the oldest.
            if (waiting_.size() >= kMaxWaiting) waiting_.erase(waiting_.begin());
            waiting_.push_back({std::move(connection), now});
        }
    }
    return requests;
}

// Three outcomes: a request; no value with failed unset, meaning nothing has come yet and the
// connection should be kept; no value with failed set, meaning it should be dropped. The hello and
// both descriptors must arrive in this one recvmsg.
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
        // The length includes the header: on 64-bit Linux two descriptors give 24 - 16 = 8 bytes,
        // so a count of 2.
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            // The order sent decides the role: input first, output second. Received descriptors
            // are already open in this process, so each one is either stored or closed, even when
            // the request is then refused.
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
    // Zero bytes means the peer closed without asking.
    if (n <= 0 || !body.starts_with(kJoinHello) || !request.input || !request.output) {
        failed = true;
        return std::nullopt;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies the peer's identity, so the uid does not depend on what the request text
    // claims.
    if (getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        failed = true;
        return std::nullopt;
    }
    request.uid = credentials.uid;
    request.pid = credentials.pid;
    request.user = userName(request.uid);
    // A missing field falls back to an unknown terminal type, UTF-8 on, not inside screen, and
    // seat 0.
    request.type = field(body, "term").value_or("");
    request.utf8 = field(body, "utf8").value_or("1") == "1";
    request.insideScreen = field(body, "screen").value_or("0") == "1";
    request.seat = std::atoi(field(body, "seat").value_or("0").c_str());
    // Moved last, since the credentials are read from it; from here the request owns the
    // connection.
    request.socket = std::move(connection);
    return request;
}

// The line is built whole before sending: "OK" and "2" go out as "OK 2\n". The text must hold no
// newline, which would end the line early for the joiner.
void tell(int socket, std::string_view word, std::string_view text) {
    std::string line(word);
    line += ' ';
    line += text;
    line += '\n';
    sendAll(socket, line);
}

}  // namespace nebula
