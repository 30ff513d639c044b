/*
 * Finds or makes a second account on the machine and runs work under it. A test gets the account
 * from otherUser, then either puts the words from runAs in front of a command line or hands a
 * function to forkAs and collects its exit status with waitFor. Both ways of switching rely on the
 * root rights that otherUser checks for.
 */
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace nebula::testing {

namespace {

constexpr const char* kName = "nebula-other";

std::optional<OtherUser> lookUp() {
    passwd* entry = getpwnam(kName);
    if (entry == nullptr) return std::nullopt;
    return OtherUser{entry->pw_uid, entry->pw_gid, kName};
}

}  // namespace

std::optional<OtherUser> otherUser(std::string* why) {
    if (geteuid() != 0) {
        if (why) *why = "needs root, to make the user nebula-other and become it";
        return std::nullopt;
    }
    // Tests running side by side may make it at the same time: one wins,
    // the others find it made.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (std::optional<OtherUser> user = lookUp()) return user;
        std::system(
            "useradd --system --no-create-home --shell /usr/sbin/nologin nebula-other "
            ">/dev/null 2>&1");
        if (std::optional<OtherUser> user = lookUp()) return user;
        // Twenty rounds with 50 ms after each give a useradd running elsewhere about a second to
        // finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (why) *why = "cannot make the user nebula-other with useradd";
    return std::nullopt;
}

std::vector<std::string> runAs(const OtherUser& user) {
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
            "--clear-groups"};
}

pid_t forkAs(const OtherUser& user, const std::function<int()>& body,
             const std::function<void()>& beforeBecoming) {
    pid_t child = fork();
    if (child != 0) return child;
    if (beforeBecoming) beforeBecoming();
    // Groups and gid change first, because after setuid the process no longer has the right to
    // change them.
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(120);
    // _exit skips the exit handlers and unflushed stdio buffers copied from the parent. The parent
    // sees just the low 8 bits of the result: 256 would read as 0.
    _exit(body());
}

int waitFor(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nebula::testing
