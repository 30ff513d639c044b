// The table's socket: what it may remove when it opens, and connections that
// never say what they want.
#include "seats/table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/temp_folder.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;

// The value-initialised struct and the size less one keep the last byte of sun_path zero, so the
// name is terminated however long the path is. A path that doesn't fit is cut short without an
// error, so the temporary folders must have short names.
sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A socket file that nobody listens at, as a game that was killed leaves it.
void leaveStaleSocket(const fs::path& path) {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = addressOf(path);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind");
    // Closing the descriptor doesn't unlink the file that bind made. As listen was never called
    // and the descriptor is gone, a connection to the path is refused, which tells a stale socket
    // from a live one.
    close(s);
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the next line of a test can already read the text.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Opening a table at `path` fails with a message that holds `said`.
void expectRefused(const fs::path& path, const std::string& said) {
    try {
        // The constructor has to throw. If it returns, the failure is recorded without ending the
        // test, and the table closes again at the end of the try block.
        Table table(path.string(), false);
        ADD_FAILURE() << "a table opened over " << path;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
    }
}

// One path gets a plain file, a link, a live table and a stale socket in turn. Each step must
// clear the path before the next, or the next one would be refused for the wrong reason.
TEST(Table, WhatHoldsThePathAndIsNotAStaleTableOfOursIsLeftAlone) {
    testing::TempFolder folder("nebula-table");
    const fs::path path = folder.path() / "table";

    writeFile(path, "precious");
    expectRefused(path, "left alone");
    EXPECT_EQ(contentOf(path), "precious") << "a file at the table's path was touched";
    fs::remove(path);

    const fs::path target = folder.path() / "private";
    writeFile(target, "secret");
    // The mode is narrowed to 0600 because a table's own socket ends up as 0666: a mode change on
    // the path that followed the link would show here as a wider mode.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, path);
    expectRefused(path, "symbolic link");
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(contentOf(target), "secret");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the link's target had its mode changed";
    fs::remove(path);

    {
        // This table must stay in scope during the second attempt, as its listening socket is what
        // makes that one fail. The end of the block closes it, and the check after it looks for
        // the removed socket.
        Table live(path.string(), false);
        expectRefused(path, "a game is already hosted");
    }
    // symlink_status looks at the path itself, so even a dangling link left there would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "a closed table leaves its socket behind";

    // A table of ours left by a game that was killed is taken over, and a
    // socket is born open to whoever may enter the folder.
    leaveStaleSocket(path);
    {
        Table again(path.string(), false);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The mask drops the file type bits from st_mode. On Linux connecting to a socket needs
        // write permission on it, so with 0666 the folder's own mode decides who can reach the
        // table.
        EXPECT_EQ(st.st_mode & 0777, 0666u);
        // Something else took the socket's place meanwhile: it stays.
        fs::remove(path);
        writeFile(path, "newer");
    }
    EXPECT_EQ(contentOf(path), "newer") << "a closing table removed what took its socket's place";
}

TEST(Table, AStaleTableOfAnotherUserIsLeftAlone) {
    std::string why;
    std::optional<testing::OtherUser> other = testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    testing::TempFolder folder("nebula-table");
    // With these permissions the other user can create the socket here, and this user would be
    // able to delete it. The kernel therefore wouldn't stop a removal, and the socket survives
    // only if the table itself refuses.
    fs::permissions(folder.path(), fs::perms::all);  // a shared folder without the sticky bit
    const fs::path path = folder.path() / "table";
    // The socket is bound in a child running as the other user, so that the file belongs to that
    // user. An exception becomes the result 1, which the parent sees through waitFor, since a
    // failure recorded in the child wouldn't reach the parent's test.
    pid_t child = testing::forkAs(*other, [&] {
        try {
            leaveStaleSocket(path);
        } catch (...) {
            return 1;
        }
        return 0;
    });
    ASSERT_EQ(testing::waitFor(child), 0);

    expectRefused(path, "is a table of " + other->name);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << "another user's socket was removed";
    EXPECT_EQ(st.st_uid, other->uid);
}

// Sends a well-formed request with two descriptors, as a joiner does.
void sendRequest(int connection, int fd, std::string text = "nebula-join 1\nterm=xterm\nutf8=1\nseat=0\n") {
    // The same descriptor goes out twice, once for input and once for output. SCM_RIGHTS gives the
    // receiver its own duplicates, so the caller still owns fd and has to close it.
    int fds[2] = {fd, fd};
    // A char array has no alignment of its own, so it is aligned for the cmsghdr written into it.
    // CMSG_SPACE counts the trailing padding of the buffer, while cmsg_len below takes CMSG_LEN,
    // which leaves that padding out.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)]{};
    iovec io{text.data(), text.size()};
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
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill
    // the test program. A failed assertion here returns from this helper only, and the calling
    // test goes on.
    ASSERT_GT(sendmsg(connection, &message, MSG_NOSIGNAL), 0);
}

TEST(Table, ACrowdOfSilentConnectionsNeitherHoldsItUpNorKeepsAJoinerOut) {
    testing::TempFolder folder("nebula-table");
    const fs::path path = folder.path() / "table";
    Table table(path.string(), false);
    const sockaddr_un address = addressOf(path);
    auto connectTo = [&] {
        // Both ends live in one thread, so a blocking connect on a full backlog would wait forever
        // for an accept that can't come. Non-blocking, it fails at once and the caller can let the
        // table run.
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(s);
            return -1;
        }
        return s;
    };
    // One turn of the table's event loop: it lists its descriptors, poll fills in their events
    // without waiting, and take acts on that same list.
    auto takeReady = [&] {
        std::vector<pollfd> fds;
        table.addDescriptors(fds);
        poll(fds.data(), fds.size(), 0);
        return table.take(fds);
    };

    std::vector<int> silent;
    // A failed connect means the backlog is full, so the table gets a turn to accept before the
    // next try. The client ends stay open until the end of the test, so no connection goes away
    // because its peer closed it.
    while (silent.size() < 100) {
        if (int s = connectTo(); s >= 0) {
            silent.push_back(s);
        } else {
            EXPECT_TRUE(takeReady().empty());
        }
    }
    EXPECT_TRUE(takeReady().empty());
    std::vector<pollfd> watched;
    table.addDescriptors(watched);
    // The one on top of kMaxWaiting leaves room for the listening socket. With 100 connections
    // made, a table that kept them all would exceed the bound if kMaxWaiting is below 99.
    EXPECT_LE(watched.size(), 1 + Table::kMaxWaiting) << "every silent connection is kept";

    int joiner = connectTo();
    ASSERT_GE(joiner, 0);
    int devNull = open("/dev/null", O_RDWR);
    sendRequest(joiner, devNull);
    std::vector<JoinRequest> taken;
    // The request is already sent, so polling without a wait is enough. Several rounds allow
    // accepting and reading to fall in different turns.
    for (int round = 0; round < 3 && taken.empty(); ++round) taken = takeReady();
    ASSERT_EQ(taken.size(), 1u) << "the joiner among the crowd was not taken";
    // The request text names no user, so the uid has to come from the connection itself.
    EXPECT_EQ(taken[0].uid, getuid());
    EXPECT_EQ(taken[0].type, "xterm");
    EXPECT_TRUE(taken[0].input && taken[0].output);

    close(devNull);
    close(joiner);
    for (int s : silent) close(s);
}

// A joiner inside GNU screen says so; one that does not say (as the older
// ones) is not inside it.
TEST(Table, AJoinerSaysWhetherItIsInsideGnuScreen) {
    testing::TempFolder folder("nebula-table");
    const fs::path path = folder.path() / "table";
    Table table(path.string(), false);
    const sockaddr_un address = addressOf(path);
    int devNull = open("/dev/null", O_RDWR);
    struct Case {
        const char* fields;
        bool insideScreen;
    };
    for (const Case& c : {Case{"term=screen\nutf8=1\nseat=0\nscreen=1\n", true},
                          Case{"term=screen\nutf8=1\nseat=0\n", false}}) {
        SCOPED_TRACE(c.fields);
        int joiner = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(joiner, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        sendRequest(joiner, devNull, std::string("nebula-join 1\n") + c.fields);
        std::vector<JoinRequest> taken;
        // Each poll waits up to 100 ms, so 50 rounds give the table about five seconds at most,
        // and the loop stops as soon as a request is taken.
        for (int round = 0; round < 50 && taken.empty(); ++round) {
            std::vector<pollfd> fds;
            table.addDescriptors(fds);
            poll(fds.data(), fds.size(), 100);
            taken = table.take(fds);
        }
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].type, "screen");
        EXPECT_EQ(taken[0].insideScreen, c.insideScreen);
        close(joiner);
    }
    close(devNull);
}

}  // namespace
}  // namespace nebula
