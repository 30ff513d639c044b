// The link's pace on a fake clock: frames and pauses as the terminal
// device makes them, against a serial line that carries one byte after the
// other. Each frame must stay on the player's screen for its pause.
#include "terminal/link_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace nebula {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The player's end of a line of `rate` bytes a second: when the first and
// the last byte of what is sent at `t` arrive.
struct SerialLine {
    double rate;
    SteadyClock::time_point freeAt{};
    std::pair<SteadyClock::time_point, SteadyClock::time_point> send(std::size_t bytes,
                                                                     SteadyClock::time_point t) {
        auto after = [&](double n) {
            return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(n / rate));
        };
        const auto start = std::max(freeAt, t);
        freeAt = start + after(static_cast<double>(bytes));
        return {start + after(1), freeAt};
    }
};

TEST(LinePace, EachFrameStaysOnThePlayersScreenForItsPause) {
    struct Step {
        std::size_t bytes;
        int pauseMs;
        int paintUs;  // the time from the pause's end to the frame's write
    };
    // A full screen and a long pause, small frames and short pauses (the
    // line slower than they are), a frame written into a busy line.
    const std::vector<Step> steps = {{2000, 1000, 300}, {15, 25, 50}, {15, 5, 50},  {300, 100, 0},
                                     {40, 0, 0},        {5, 10, 20},  {1200, 1, 0}, {60, 50, 100}};
    for (double rate : {2400.0, 9600.0}) {
        SCOPED_TRACE(rate);
        LinePace pace(rate);
        SerialLine line{rate};
        auto t = SteadyClock::time_point{} + std::chrono::hours(1);
        std::optional<SteadyClock::time_point> lastArrival;
        int pauseBefore = 0;
        int paintBefore = 0;
        for (const Step& step : steps) {
            pace.wrote(step.bytes, t);
            auto [first, last] = line.send(step.bytes, t);
            if (lastArrival) {
                // The frame gap is the pause, give or take one byte's time on the
                // line and the painting.
                const auto gap = std::chrono::duration_cast<microseconds>(first - *lastArrival).count();
                EXPECT_GE(gap, pauseBefore * 1000) << step.bytes << " bytes after " << pauseBefore << " ms";
                EXPECT_LE(gap, pauseBefore * 1000 + 1e6 / rate + paintBefore + 1)
                    << step.bytes << " bytes after " << pauseBefore << " ms";
            }
            lastArrival = last;
            // The pause starts once the frame is received: never earlier.
            const auto start = pace.receivedAt(t);
            EXPECT_GE(start, last - microseconds(1));
            EXPECT_LE(start, last + microseconds(1));
            t = start + milliseconds(step.pauseMs) + microseconds(step.paintUs);
            pauseBefore = step.pauseMs;
            paintBefore = step.paintUs;
        }
        // Long after, the line is idle: a frame takes its own time only.
        t += std::chrono::seconds(5);
        pace.wrote(24, t);
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(pace.receivedAt(t) - t).count(),
                  static_cast<long long>(24 * 1000 / rate));
    }
}

TEST(LinePace, TheKernelsQueueCountsWhereItIsLonger) {
    LinePace pace(1000);
    const auto t = SteadyClock::time_point{} + std::chrono::hours(1);
    pace.wrote(100, t);
    EXPECT_EQ(pace.receivedAt(t, 0), t + milliseconds(100));
    EXPECT_EQ(pace.receivedAt(t, 50), t + milliseconds(100)) << "the model is later";
    EXPECT_EQ(pace.receivedAt(t + milliseconds(90), 500), t + milliseconds(590)) << "a stalled line";
    EXPECT_EQ(pace.receivedAt(t + milliseconds(200)), t + milliseconds(100))
        << "all received, when it was: a pause from then keeps the game's rhythm";

    LinePace fast;
    fast.wrote(100000, t);
    EXPECT_FALSE(fast.slow());
    EXPECT_LT(fast.receivedAt(t, 4096), t) << "a link without a rate waits for nothing";
}

// A pause's filler keeps the line busy from when it is free to the pause's
// end, to the nearest byte: after the frame still on its way, or from now
// on an idle line; nothing when the pause is over already or there is no
// rate.
TEST(LinePace, APausesFillerKeepsTheLineBusyToItsEnd) {
    const auto t = SteadyClock::time_point{} + std::chrono::hours(1);
    struct Case {
        double rate;
        SteadyClock::time_point until, freeAt;
        std::size_t bytes;
    };
    const std::vector<Case> cases = {
        {2400, t + milliseconds(5), t, 12},                      // a fanfare's note
        {2400, t + milliseconds(30), t + milliseconds(5), 60},   // behind a frame on its way
        {2400, t + milliseconds(25), t - milliseconds(40), 60},  // the line idle since
        {9600, t + microseconds(15050), t, 144},                 // 144.48 bytes
        {9600, t + microseconds(15060), t, 145},                 // 144.58
        {2400, t - milliseconds(1), t, 0},                       // woke too late for any
        {0, t + milliseconds(25), t, 0},                         // no rate
    };
    for (const Case& c : cases) {
        LinePace pace(c.rate);
        EXPECT_EQ(pace.fillUntil(c.until, c.freeAt, t), c.bytes)
            << c.rate << " B/s, " << std::chrono::duration_cast<microseconds>(c.until - t).count() << " us";
    }
}

TEST(LinePace, TheRateIsThePlayersOrTheLinesInBytes) {
    struct Case {
        double told;
        unsigned lineBits;
        double bytesPerSecond;
    };
    const Case cases[] = {
        {0, 0, 0},            // nothing known
        {0, 38400, 0},        // every pseudo-terminal's speed says nothing
        {0, 24000, 2400},     // a line of 24000 bits a second
        {0, 96000, 9600},     // 9600 bytes a second, not 9600 baud
        {0, 9600, 960},       // 9600 baud
        {0, 115200, 11520},   // faster than the speed that says nothing
        {9600, 38400, 9600},  // told, behind SSH
        {2400, 96000, 2400},  // the player's word wins
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(linkBytesPerSecond(c.told, c.lineBits), c.bytesPerSecond)
            << "told " << c.told << ", line " << c.lineBits;
    }
}

}  // namespace
}  // namespace nebula
