// The table where the players of one game sit down: a Unix-domain socket on
// this machine. A player's `nebula --join` connects and hands over its
// terminal (the descriptors themselves, with SCM_RIGHTS), its type and
// locale; the host draws and reads that terminal from then on, and the
// joining process waits until the host gives it back. Nothing listens on
// the network: who may sit down is who may open the socket.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace nebula {

// One terminal that asks to sit down.
struct JoinRequest {
    int socket = -1;  // the connection, kept open while the seat is taken
    int input = -1;   // the joiner's terminal
    int output = -1;
    std::string type;  // its TERM
    bool utf8 = true;
    int seat = 0;  // the seat asked for, 0 for the next free one
    uid_t uid = 0;
    pid_t pid = 0;
    std::string user;  // the user name of uid
};

class Table {
public:
    // Opens the table at `path`; `privateDirectory` creates its folder
    // readable by this user only. Throws std::runtime_error when it cannot,
    // or when a game is already hosted there.
    Table(std::string path, bool privateDirectory);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    int descriptor() const { return listening_; }
    const std::string& path() const { return path_; }
    // The command a player runs to sit down here.
    std::string joinCommand() const;
    // Takes the next connection; no value when it did not bring a
    // well-formed request (that connection is closed then).
    std::optional<JoinRequest> accept();

private:
    std::string path_;
    int listening_ = -1;
};

// Host to joiner, one line each: "OK n" (seated as player n), "NO text"
// (refused), "BYE text" (the host gave the terminal back).
void tell(int socket, std::string_view word, std::string_view text);
// Closes the request's descriptors.
void closeRequest(JoinRequest& request);

// The whole of `nebula --join`: sits this terminal down at the table and
// waits until the host gives it back. Returns the exit status.
int joinTable(const std::string& path, int seat);

// The user name of a user id, or the number when it has none.
std::string userName(uid_t uid);

}  // namespace nebula
