// What another user of the machine cannot do to a game played from several
// terminals: take a joiner's terminal by listening in the host's place,
// freeze the host with a seat that does not read or with connections that
// say nothing, or keep a joiner's terminal raw by killing the joiner.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "e2e/logged_game.h"
#include "e2e/table_game.h"
#include "support/other_user.h"

namespace nebula::e2e {
namespace {

// Ctrl-L, again and again: a player whose frozen window shows nothing asks
// for his whole screen.
void askForRedraws(PtyGame& player) {
    // Forty requests 20 ms apart spread over about 0.8 seconds, so redraws keep coming up for a
    // terminal that nobody is emptying.
    for (int i = 0; i < 40; ++i) {
        player.send("\x0c");
        usleep(20000);
    }
}

using testing::OtherUser;

// The struct starts zeroed and at most one byte less than `sun_path` holds is copied, so the path
// always ends in a zero byte. A longer path is cut without a word: on Linux, where the array has
// 108 bytes, only the first 107 count.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// The arguments of a joiner of another user, who trusts root's table.
std::vector<std::string> joinRootsTable(const TableFolder& t, int seat = 0) {
    // The hosts in these tests are started without a prefix and so run as the user running the
    // tests. The fixed name fits them only when that user is root.
    std::vector<std::string> args = joinArgs(t, seat);
    args.insert(args.end(), {"--host-user", "root"});
    return args;
}

// Only the prefix differs from the defaults: the game binary is started through a program that
// changes to `user` first, while the pseudo-terminal still belongs to the test.
PtyOptions as(const OtherUser& user) {
    PtyOptions options;
    options.prefix = testing::runAs(user);
    return options;
}

// Someone listening at a table's path in the host's place: binds as one
// user, listens as another (the credentials a joiner sees are the
// listener's), and tells how many descriptors the first connection handed
// over.
class Listener {
public:
    // Returns once the child listens or has given up, so a joiner started afterwards cannot come
    // too early. The child first sends 'L' through the pipe, then one byte with the count that
    // `handedOver` reads.
    Listener(const std::string& path, std::optional<OtherUser> binder, std::optional<OtherUser> listener) {
        int report[2];
        if (pipe(report) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            // `_exit` ends the child here, without running the test program's exit handlers or
            // flushing the output buffers it copied in the fork.
            _exit(listen(path, binder, listener, report[1]));
        }
        // The parent has to drop its own writing end: otherwise a child that failed before 'L'
        // would leave the read below waiting forever instead of giving it end of file.
        close(report[1]);
        report_ = report[0];
        char ready = 0;
        ready_ = read(report_, &ready, 1) == 1 && ready == 'L';
    }
    // The child may still be blocked in `accept` when no joiner ever connected, so it is killed
    // before it is waited for.
    ~Listener() {
        kill(pid_, SIGKILL);
        testing::waitFor(pid_);
        close(report_);
    }
    bool ready() const { return ready_; }
    // The descriptors handed over, or no value when no connection came.
    std::optional<int> handedOver() {
        // Half a second is enough because the test asks only after the joiner has exited. A child
        // that ended without a count wakes the poll too, but then the read gives 0 bytes and the
        // result is no value. The count can be read only once.
        pollfd fd{report_, POLLIN, 0};
        char count = 0;
        if (poll(&fd, 1, 500) <= 0 || read(report_, &count, 1) != 1) return std::nullopt;
        return count;
    }

private:
    static bool become(const std::optional<OtherUser>& user) {
        // The order matters: after `setuid` to an ordinary user the process may no longer change
        // its groups. No user means staying as it is, which counts as success.
        return !user || (setgroups(0, nullptr) == 0 && setgid(user->gid) == 0 && setuid(user->uid) == 0);
    }
    static int listen(const std::string& path, const std::optional<OtherUser>& binder,
                      const std::optional<OtherUser>& listener, int report) {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = addressOf(path);
        // The identity changes before `bind` because the socket's file belongs to whoever binds
        // it, and the cases differ in that owner.
        if (!become(binder) || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 1;
        // Connecting needs write permission on the socket's file, and the umask may have taken it
        // away at `bind`.
        chmod(path.c_str(), 0666);
        // The change comes between `bind` and `listen`, since the kernel notes the credentials
        // shown to a connecting process at `listen`. A file owned by root can thus have another
        // user's process behind it, as in the second case of the table.
        if ((binder && listener && binder->uid != listener->uid) || (!binder && listener)) {
            if (!become(listener)) return 1;
        }
        // 'L' goes out only after `listen`, when connections are already queued even though
        // `accept` has not been called.
        if (::listen(s, 4) != 0 || write(report, "L", 1) != 1) return 1;
        int c = accept(s, nullptr, nullptr);
        char text[512];
        // The macros below read headers in place, hence the alignment. There is room for four
        // descriptors, two more than a trusted joiner hands over.
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        iovec io{text, sizeof text};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        char count = 0;
        // A joiner that closes the connection without sending gives 0 here, and the count stays 0.
        if (recvmsg(c, &message, 0) > 0) {
            for (cmsghdr* m = CMSG_FIRSTHDR(&message); m != nullptr; m = CMSG_NXTHDR(&message, m)) {
                // The payload's length divided by the size of one descriptor: two descriptors are
                // 8 bytes of payload, and 8 / 4 gives 2.
                if (m->cmsg_type == SCM_RIGHTS)
                    count = static_cast<char>((m->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            }
        }
        [[maybe_unused]] auto n = write(report, &count, 1);
        close(c);
        return 0;
    }

    pid_t pid_ = -1;
    int report_ = -1;
    bool ready_ = false;
};

// Each case sets up the folder, the socket's owner and the listener's user separately, then checks
// both what the joiner says and how many descriptors arrived. The message alone would not show
// that the terminal stayed at home.
TEST(SeatsGuard, AJoinerHandsItsTerminalOnlyToTheUserItExpects) {
    std::string why;
    std::optional<OtherUser> other = testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        bool folderOfOther;
        bool folderOpenToAll;  // anyone may make a file there
        bool bindsAsOther;
        bool listensAsOther;
        bool namesOther;  // --host-user nebula-other
        const char* said;
    };
    // The first four cases each have a mismatch between the user expected and the one found, at
    // the folder, the socket or the listener. In the last one everything agrees, which proves that
    // the listener does see descriptors when they are sent.
    const Case cases[] = {
        {"his socket in a folder anyone may write", false, true, true, true, false,
         "the table is nebula-other's, not root's"},
        {"our socket, his listener (it was replaced meanwhile)", false, false, false, true, false,
         "the game there is hosted by nebula-other, not by root"},
        {"our socket and listener in his folder", true, false, false, false, false,
         "is nebula-other's, not root's"},
        {"our socket and listener, but he was named", false, false, false, false, true,
         "the table is root's, not nebula-other's"},
        {"his table, and he was named", true, false, true, true, true,
         "sitting down at the table of nebula-other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableFolder table(true);
        if (c.folderOfOther) chown(table.folder.c_str(), other->uid, other->gid);
        if (c.folderOpenToAll) chmod(table.folder.c_str(), 0777);
        Listener listener(table.path, c.bindsAsOther ? other : std::nullopt,
                          c.listensAsOther ? other : std::nullopt);
        ASSERT_TRUE(listener.ready());
        std::vector<std::string> args = joinArgs(table);
        if (c.namesOther) args.insert(args.end(), {"--host-user", other->name});
        LoggedGame joiner(args);
        // The joiner has to end by itself in the trusted case too: the listener closes the
        // connection after its first message.
        ASSERT_TRUE(joiner.waitExit(10000).has_value()) << joiner.screenText();
        EXPECT_NE(joiner.output().find(c.said), std::string::npos) << joiner.output();
        const bool trusted = c.folderOfOther && c.bindsAsOther && c.listensAsOther && c.namesOther;
        std::optional<int> handed = listener.handedOver();
        if (trusted) {
            EXPECT_EQ(handed, std::optional<int>(2));
        } else {
            // No value means the joiner never connected, 0 that it connected but sent no
            // descriptor. Either is a refusal.
            EXPECT_TRUE(!handed || *handed == 0) << "the terminal went to " << other->name;
        }
    }
}

TEST(SeatsGuard, ASeatThatStopsReadingHoldsUpNobodyAndIsBroughtUpToDateAfter) {
    std::string why;
    std::optional<OtherUser> other = testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    TableFolder table(true);
    std::vector<std::string> args = hostArgs(table);
    args.insert(args.end(), {"--speed", "4"});
    LoggedGame host(args);
    hostAsksPlayers(host, 3);
    // A failed ASSERT inside a helper leaves only the helper, so the test has to look for it and
    // return by itself.
    if (HasFatalFailure()) return;
    LoggedGame bob(joinRootsTable(table), as(*other));
    // Bob must be seated before Carol starts; otherwise the two could take seats 2 and 3 in either
    // order, and the names typed below would go to the wrong terminals.
    ASSERT_TRUE(waitOn({&host, &bob}, [&] { return host.screenHas("PLAYER 2: NEBULA-OTHER SAT DOWN"); }))
        << host.screenText();
    LoggedGame carol(joinRootsTable(table), as(*other));
    Games all{&host, &bob, &carol};
    typeName(all, host, 1, "ALICE");
    if (HasFatalFailure()) return;
    typeName(all, bob, 2, "BOB");
    if (HasFatalFailure()) return;
    typeName(all, carol, 3, "CAROL");
    if (HasFatalFailure()) return;
    hostToFirstTurn(all, host);
    if (HasFatalFailure()) return;

    // From here on Carol's window is frozen: nothing reads her terminal,
    // though her keys still come, and she asks for her screen again and
    // again at her turn.
    Games reading{&host, &bob};
    // `reading` leaves Carol out, so from here the waits empty only the other two terminals.
    host.send(kF10);
    ASSERT_TRUE(waitOn(reading, [&] { return bob.textAt(1, 19, 12) == "CAPTAIN BOB:"; })) << bob.screenText();
    bob.send(kF10);
    ASSERT_TRUE(waitOn(reading, [&] { return status(bob) == "PLAYER 3 (CAROL) HAS THE TURN"; }))
        << bob.screenText();
    askForRedraws(carol);
    carol.send(kF10);
    yearEnd(reading, host, {&bob});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(menuShown(host)) << "the year did not come round while Carol did not read";

    // Her terminal is read again: it shows what the others' show.
    EXPECT_TRUE(waitOn(all, [&] { return carol.screenText() == bob.screenText(); }))
        << "Carol's screen:\n"
        << carol.screenText() << "\nBob's screen:\n"
        << bob.screenText();
}

TEST(SeatsGuard, SigtermEndsTheHostAtOnceWhileASeatDoesNotRead) {
    std::string why;
    std::optional<OtherUser> other = testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    TableFolder table(true);
    std::vector<std::string> args = hostArgs(table);
    args.insert(args.end(), {"--speed", "4"});
    LoggedGame host(args);
    hostAsksPlayers(host, 2);
    if (HasFatalFailure()) return;
    LoggedGame bob(joinRootsTable(table), as(*other));
    // Taken before anything is typed or waited for, as the settings to compare with once the
    // joiner has ended.
    const std::string bobModes = bob.terminalModes();
    Games all{&host, &bob};
    typeName(all, host, 1, "ALICE");
    if (HasFatalFailure()) return;
    typeName(all, bob, 2, "BOB");
    if (HasFatalFailure()) return;
    hostToFirstTurn(all, host);
    if (HasFatalFailure()) return;

    // Bob stops reading; his screens pile up for him at his turn.
    host.send(kF10);
    // Waiting on the host alone reads only its terminal, which is what leaves Bob's unread.
    ASSERT_TRUE(host.waitForText("PLAYER 2 (BOB) HAS THE TURN")) << host.screenText();
    askForRedraws(bob);
    host.settle(1000);

    host.signal(SIGTERM);
    // One second is the whole allowance, so a host that first waited for Bob's terminal to drain
    // would fail. The status expected is 128 + 15 = 143.
    EXPECT_EQ(host.waitExit(1000), std::optional<int>(128 + SIGTERM)) << "SIGTERM did not end the host";
    ASSERT_TRUE(bob.waitExit(10000).has_value()) << bob.screenText();
    EXPECT_TRUE(bob.screenHas("the game is over for everyone: stopped by a signal")) << bob.screenText();
    EXPECT_EQ(bob.terminalModes(), bobModes) << "Bob's terminal was not given back";
    EXPECT_FALSE(bob.screenHas("CAPTAIN BOB")) << "Bob's terminal is left on the game's screen";
}

// Connections of another user that say nothing and stay open.
pid_t silentCrowd(const OtherUser& user, const std::string& path, int size) {
    return testing::forkAs(user, [path, size] {
        sockaddr_un address = addressOf(path);
        std::vector<int> open;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (static_cast<int>(open.size()) < size && std::chrono::steady_clock::now() < end) {
            int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // On a non-blocking socket a full queue makes `connect` fail at once instead of
            // waiting. The socket is then closed and a new one tried 2 ms later, until `size` are
            // open or 30 seconds have passed.
            if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                open.push_back(s);
            } else {
                close(s);
                usleep(2000);
            }
        }
        // Keeps the process, and with it the open connections, alive until the caller kills it.
        pause();
        return 0;
    });
}

TEST(SeatsGuard, ConnectionsThatSayNothingHoldUpNeitherTheGameNorAJoiner) {
    std::string why;
    std::optional<OtherUser> other = testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    TableFolder table(true);
    LoggedGame host(hostArgs(table));
    hostAsksPlayers(host, 2);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host.waitForText("WAITING FOR EVERY PLAYER", 5000));
    pid_t crowd = silentCrowd(*other, table.path, 100);

    // Bob starts after the crowd and may find many connections ahead of his. The host asks for the
    // first name only once he has sat down, so that prompt shows he got through.
    LoggedGame bob(joinRootsTable(table), as(*other));
    Games all{&host, &bob};
    ASSERT_TRUE(waitOn(
        all, [&] { return host.screenHas("NAME OF PLAYER 1: "); }, 5000))
        << "the joiner waits behind the silent connections\n"
        << host.screenText();
    host.send("ALICE\r");
    EXPECT_TRUE(waitOn(
        all, [&] { return host.screenHas("RANK OF PLAYER 1: "); }, 5000))
        << "the host's keys wait behind the silent connections\n"
        << host.screenText();
    kill(crowd, SIGKILL);
    testing::waitFor(crowd);
}

TEST(SeatsGuard, AJoinerKilledOrToldToStopHasItsTerminalBackAtOnce) {
    std::string why;
    std::optional<OtherUser> other = testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    TableFolder table(true);
    LoggedGame host(hostArgs(table));
    hostAsksPlayers(host, 3);
    if (HasFatalFailure()) return;
    LoggedGame bob(joinRootsTable(table), as(*other));
    const std::string bobModes = bob.terminalModes();
    ASSERT_TRUE(waitOn({&host, &bob}, [&] { return host.screenHas("PLAYER 2: NEBULA-OTHER SAT DOWN"); }))
        << host.screenText();
    LoggedGame carol(joinRootsTable(table), as(*other));
    const std::string carolModes = carol.terminalModes();
    Games all{&host, &bob, &carol};
    typeName(all, host, 1, "ALICE");
    if (HasFatalFailure()) return;
    typeName(all, bob, 2, "BOB");
    if (HasFatalFailure()) return;
    typeName(all, carol, 3, "CAROL");
    if (HasFatalFailure()) return;

    // The computer introduces itself, a run of pauses before the host's
    // next prompt; meanwhile Bob's joiner is killed and Carol's told to stop.
    ASSERT_TRUE(waitOn(all, [&] { return host.screenHas("THIS IS YOUR OPPONENT"); })) << host.screenText();
    // SIGKILL cannot be caught, so Bob's joiner has no chance to restore the terminal itself;
    // SIGTERM lets Carol's clean up and exit.
    bob.signal(SIGKILL);
    carol.signal(SIGTERM);
    // `waitExit(0)` only looks whether Carol's joiner has ended, so the condition can be tried
    // again while all terminals are still being read.
    ASSERT_TRUE(waitOn(all, [&] {
        return bob.terminalModes() == bobModes && carol.terminalModes() == carolModes &&
               carol.waitExit(0).has_value();
    })) << bob.screenText();
    // This prompt comes after the pauses. Its absence shows that both terminals were restored
    // before the host got that far.
    EXPECT_FALSE(host.screenHas("HOW MANY YEARS")) << "the terminals waited for the host's next key";
    EXPECT_TRUE(bob.screenHas("nebula: sitting down at the table of root")) << bob.screenText();
    // The status is 0 and not 143: the joiner treats SIGTERM as leaving the table, and tells her
    // how to come back to seat 3.
    EXPECT_EQ(carol.waitExit(), std::optional<int>(0));
    EXPECT_NE(carol.output().find("you left the table; nebula --join --seat 3"), std::string::npos)
        << carol.screenText();
}

}  // namespace
}  // namespace nebula::e2e
