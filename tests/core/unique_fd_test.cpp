#include "core/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace nebula {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a new pipe, each owned.
std::pair<UniqueFd, UniqueFd> newPipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat) {
    auto [in, out] = newPipe();
    const int a = in.get(), b = out.get();
    {
        UniqueFd owner(std::move(in));
        EXPECT_FALSE(in) << "a moved-from owner still holds the descriptor";
        EXPECT_EQ(in.get(), -1);
        EXPECT_EQ(owner.get(), a);
        UniqueFd other;
        other = std::move(owner);
        EXPECT_TRUE(isOpen(a)) << "moving closed it";
        UniqueFd& same = other;  // through a reference: compilers flag a plain self-move
        other = std::move(same);
        EXPECT_TRUE(isOpen(a)) << "moving onto itself closed it";
    }
    EXPECT_FALSE(isOpen(a)) << "the last owner left it open";

    // Handing over another descriptor closes the one held before; giving
    // one up leaves it open for its new keeper.
    auto [in2, out2] = newPipe();
    const int c = in2.get();
    out.reset(in2.release());
    EXPECT_FALSE(isOpen(b));
    EXPECT_EQ(out.get(), c);
    out.reset(c);
    EXPECT_TRUE(isOpen(c)) << "holding the same descriptor again closed it";
    const int kept = out.release();
    EXPECT_FALSE(out);
    out.reset();
    EXPECT_TRUE(isOpen(kept));
    EXPECT_EQ(::close(kept), 0);
}

}  // namespace
}  // namespace nebula
