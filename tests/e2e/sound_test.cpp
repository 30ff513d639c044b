// The real binary's title through the real audio path: SDL's disk driver
// records what the device plays, and the chime must be in the recording.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The title with its sound recorded: the samples, and how long the terminal
// stood still between the title block and the cursor of the read that
// follows the chime.
struct RecordedTitle {
    std::unique_ptr<LoggedGame> game;
    std::vector<int> samples;
    double stillMs = 0;
};

bool realTimeAllowed() {
    static const bool allowed = std::system("/usr/bin/chrt --fifo 1 true >/dev/null 2>&1") == 0;
    return allowed;
}

RecordedTitle recordTitle(const std::string& path) {
    PtyOptions options;
    options.extraEnv = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + path};
    // The disk driver writes a block, then sleeps a block's length: it runs
    // a little slower than the clock, and a loaded machine that wakes it
    // late makes it fall further behind. The game then plays its tones late
    // but whole. It gets real-time scheduling where it may, as a sound
    // server would give its audio thread, so that the chime is not late.
    if (realTimeAllowed()) options.prefix = {"/usr/bin/chrt", "--fifo", "1"};
    RecordedTitle title;
    title.game = std::make_unique<LoggedGame>(std::vector<std::string>{}, options);
    LoggedGame& game = *title.game;
    Clock::time_point lastOutput = Clock::now();
    game.onOutput = [&](std::string_view) {
        const Clock::time_point now = Clock::now();
        if (game.cursorVisible() && title.stillMs == 0)
            title.stillMs = std::chrono::duration<double, std::milli>(now - lastOutput).count();
        lastOutput = now;
    };
    EXPECT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
    game.settle(1200);  // the chime, and the device's latency
    // A device behind the clock plays the chime late, and is let go once it
    // has played it out: until then its recording grows (five seconds at
    // most).
    std::error_code error;
    auto recorded = [&] { return std::filesystem::file_size(path, error); };
    for (auto size = recorded(), waited = decltype(size){0}; waited < 50; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = recorded();
        if (now == size) break;
        size = now;
    }
    game.onOutput = nullptr;
    game.signal(SIGTERM);
    EXPECT_TRUE(game.waitExit().has_value());
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    title.samples.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < title.samples.size(); ++i) {
        title.samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                     (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return title;
}

TEST(TitleSound, TheChimeIs500HzFor120msThen1000HzFor600ms) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("nebula-title-" + std::to_string(getpid()) + ".raw"))
            .string();
    // The chime's 720 ms are the terminal's last still moment before the
    // read. A game held back by a loaded machine catches up by cutting its
    // pauses short, or posts a tone late when it wakes late, and its sound
    // then moves the tones that come more than 40 ms late. Such a run shows
    // it in that still moment, shorter or longer than the chime, and cannot
    // time the chime: the title is played again, three times at most.
    auto undisturbed = [](double stillMs) { return stillMs >= 720 - 30 && stillMs <= 720 + 30; };
    RecordedTitle title;
    std::string heldBack;
    for (int attempt = 0; attempt < 3; ++attempt) {
        title = recordTitle(path);
        if (HasFailure()) return;
        if (undisturbed(title.stillMs)) break;
        heldBack += " " + std::to_string(static_cast<int>(title.stillMs)) + " ms";
    }
    ASSERT_TRUE(undisturbed(title.stillMs))
        << "the game was held back at the chime in every try:" << heldBack;
    const std::vector<int>& samples = title.samples;
    // The disk driver records fewer samples than the seconds it was open
    // when it runs behind, so the recording's length tells nothing; but it
    // must hold the title's sound before the chime and silence after it:
    // the device played the chime out before it was let go.
    ASSERT_GT(samples.size(), 44100u) << "less than a second recorded";

    // Rising zero crossings, then from the end back: cycles of 44.1 samples
    // (1000 Hz), before them cycles of 88.2 (500 Hz).
    std::vector<std::size_t> edges;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] <= 0 && samples[i] > 0) edges.push_back(i);
    ASSERT_GT(edges.size(), 100u);
    std::size_t i = edges.size() - 1;
    auto spacing = [&](std::size_t k) { return edges[k] - edges[k - 1]; };
    std::size_t highEnd = edges[i];
    while (i > 0 && spacing(i) >= 42 && spacing(i) <= 47) --i;
    std::size_t highStart = edges[i];
    if (i > 0 && spacing(i) > 47 && spacing(i) < 85) --i;  // the cycle that changes pitch
    while (i > 0 && spacing(i) >= 85 && spacing(i) <= 91) --i;
    std::size_t lowStart = edges[i];
    EXPECT_GT(lowStart, 44100u / 2) << "less than half a second of the title before the chime";
    for (std::size_t k = highEnd + 45; k < samples.size(); ++k)
        ASSERT_EQ(samples[k], 0) << "sound after the chime at " << k;
    EXPECT_NEAR(static_cast<double>(highEnd - highStart) / 44.1, 600, 30)
        << "(the terminal stood still " << title.stillMs << " ms)";
    EXPECT_NEAR(static_cast<double>(highStart - lowStart) / 44.1, 120, 15)
        << "(the terminal stood still " << title.stillMs << " ms)";
}

}  // namespace
}  // namespace nebula::e2e
