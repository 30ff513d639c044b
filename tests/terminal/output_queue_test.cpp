// Output to a terminal that must never hold the game up, over a pipe that
// takes one page at a time.
#include "terminal/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "core/unique_fd.h"

namespace nebula {
namespace {

struct SmallPipe {
    SmallPipe() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        read.reset(fds[0]);
        write.reset(fds[1]);
        // With room for 4096 bytes, the 6000-byte writes in the tests cannot fit. The read end
        // does not block, so drain() ends at an empty pipe instead of waiting for more.
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    std::string drain() {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(read.get(), buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    UniqueFd read;
    UniqueFd write;
};

TEST(OutputQueue, KeepsWhatTheTerminalCannotTakeYetAndDropsWhatComesPastItsBound) {
    SmallPipe line;
    // Taken before the queue makes the descriptor non-blocking; its destructor, run at the end of
    // the block, has to restore them.
    const int flagsBefore = fcntl(line.write.get(), F_GETFL);
    {
        OutputQueue queue(line.write.get(), 8192);
        EXPECT_TRUE(fcntl(line.write.get(), F_GETFL) & O_NONBLOCK);
        queue.write(std::string(6000, 'a'));  // more than the line takes: never waits
        queue.write(std::string(4000, 'b'));
        EXPECT_TRUE(queue.waiting());
        EXPECT_FALSE(queue.behindSince());
        // With 4096 of the 10000 bytes in the pipe, 5904 wait, within the bound of 8192; 4000 more
        // would make 9904. The whole block is dropped, and so is the d after it, although one byte
        // would fit.
        queue.write(std::string(4000, 'c'));  // past the bound
        EXPECT_TRUE(queue.behindSince());
        queue.write("d");
        EXPECT_FALSE(queue.caughtUp()) << "caught up while bytes still wait";

        std::string received;
        // Each round moves at most 4096 bytes, so the 10000 kept ones need three.
        for (int round = 0; round < 10; ++round) {
            received += line.drain();
            ASSERT_TRUE(queue.flush());
        }
        EXPECT_EQ(received, std::string(6000, 'a') + std::string(4000, 'b'));
        EXPECT_TRUE(queue.caughtUp());
        EXPECT_FALSE(queue.caughtUp()) << "caught up twice";
        EXPECT_FALSE(queue.waiting());

        queue.write("e");
        EXPECT_EQ(line.drain(), "e");
    }
    EXPECT_EQ(fcntl(line.write.get(), F_GETFL), flagsBefore) << "the descriptor's flags were not given back";
}

TEST(OutputQueue, ATerminalThatWentAwayTakesNothingMore) {
    // Without this, writing to a pipe with no reader would kill the test process by SIGPIPE
    // instead of failing with an error.
    std::signal(SIGPIPE, SIG_IGN);
    SmallPipe line;
    OutputQueue queue(line.write.get(), 8192);
    queue.write(std::string(6000, 'a'));
    line.read.reset();
    EXPECT_FALSE(queue.flush());
    EXPECT_FALSE(queue.waiting());
    queue.write("more");
    EXPECT_FALSE(queue.waiting());
}

}  // namespace
}  // namespace nebula
