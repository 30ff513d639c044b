// The real binary's title through the real audio path: SDL's disk driver
// records what the device plays, and the chime must be in the recording.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

TEST(TitleSound, TheChimeIs500HzFor120msThen1000HzFor600ms) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("nebula-title-" + std::to_string(getpid()) + ".raw"))
            .string();
    PtyOptions options;
    options.extraEnv = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + path};
    {
        LoggedGame game({}, options);
        ASSERT_TRUE(game.waitForText("NEBULA DOMINATION", 20000)) << game.screenText();
        game.settle(1200);  // the chime, and the device's latency
        game.signal(SIGTERM);
        ASSERT_TRUE(game.waitExit().has_value());
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    std::vector<int> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    ASSERT_GT(samples.size(), 44100u * 3) << "less than three seconds recorded";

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
    EXPECT_NEAR(static_cast<double>(highEnd - highStart) / 44.1, 600, 30);
    EXPECT_NEAR(static_cast<double>(highStart - lowStart) / 44.1, 120, 15);
}

}  // namespace
}  // namespace nebula::e2e
