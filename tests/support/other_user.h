// Another user of this machine for the tests of what one user may do to
// another's game: `nebula-other`, a system user made when missing. Only
// root can make it and become it; elsewhere those tests skip.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nebula::testing {

struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The other user, or no value (with the reason in `why`) when this process
// is not root or the user cannot be made.
std::optional<OtherUser> otherUser(std::string* why = nullptr);

// A program's arguments that run the rest of a command line as `user`.
std::vector<std::string> runAs(const OtherUser& user);

// Runs `body` in a child process that has become `user` (after
// `beforeBecoming`, run as root); the child's exit status is body's result.
// Returns the child's pid.
pid_t forkAs(const OtherUser& user, const std::function<int()>& body,
             const std::function<void()>& beforeBecoming = {});

// Waits for a child and returns its exit status, or -1 when a signal ended it.
int waitFor(pid_t child);

}  // namespace nebula::testing
