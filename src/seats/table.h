// The table where the players of one game sit down: a Unix-domain socket on
// this machine. A player's `nebula --join` connects and hands over its
// terminal (the descriptors themselves, with SCM_RIGHTS), its type and
// locale; the host draws and reads that terminal from then on, and the
// joining process waits until the host gives it back. Nothing listens on
// the network: who may sit down is who may open the socket.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"
#include "system/clock.h"

namespace nebula {

// One terminal that asks to sit down.
struct JoinRequest {
    UniqueFd socket;  // the connection, kept open while the seat is taken
    UniqueFd input;   // the joiner's terminal
    UniqueFd output;
    std::string type;  // its TERM
    bool utf8 = true;
    bool insideScreen = false;  // the joiner runs inside GNU screen (its STY)
    int seat = 0;               // the seat asked for, 0 for the next free one
    uid_t uid = 0;
    pid_t pid = 0;
    std::string user;  // the user name of uid
};

class Table {
public:
    // At most this many connections may be waiting to say what they want;
    // one more puts the oldest out.
    static constexpr std::size_t kMaxWaiting = 8;
    // A connection that says nothing for this long is put out.
    static constexpr std::chrono::seconds kWaitingLimit{2};

    // Opens the table at `path`. `privateDirectory` (the default table)
    // creates its folder readable by this user only; otherwise the folder
    // decides who may sit down, and the joiners are shown whose table it is.
    // Throws std::runtime_error when it cannot, when a game is already
    // hosted there, or when something other than a socket of this user's
    // holds the path (it is left alone).
    Table(std::string path, bool privateDirectory);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& path() const { return path_; }
    // The command a player runs to sit down here; with the seat first, so
    // that a long path cannot cut it.
    std::string joinCommand(int seat = 0) const;

    // The descriptors to watch: the listening socket and the connections
    // that have not said what they want yet.
    void addDescriptors(std::vector<pollfd>& fds) const;
    // Takes what is ready among `fds`: new connections, and the requests
    // that came in whole. Never waits.
    std::vector<JoinRequest> take(const std::vector<pollfd>& fds);

private:
    struct Waiting {
        UniqueFd socket;
        SteadyClock::time_point since;
    };
    // A request read from a connection; no value while it has not come.
    // Sets `failed` when the connection brought no well-formed request.
    std::optional<JoinRequest> readRequest(UniqueFd& connection, bool& failed);
    void bindOrTakeOver();

    std::string path_;
    bool showHost_ = false;
    UniqueFd listening_;
    dev_t device_ = 0;  // the socket file made, to remove only that one
    ino_t inode_ = 0;
    std::vector<Waiting> waiting_;
};

// Host to joiner, one line each: "OK n" (seated as player n), "NO text"
// (refused), "BYE text" (the host gave the terminal back), "LOST text" (the
// terminal did not take what gives it back: the joiner gives it back
// itself).
void tell(int socket, std::string_view word, std::string_view text);

// The user name of a user id, or the number when it has none.
std::string userName(uid_t uid);

}  // namespace nebula
