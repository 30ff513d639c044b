// The loader fuzzer's seed saves were built byte by byte by hand; each must
// load, or the fuzzer would never get past the first check. Regression
// inputs beside them must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "savegame/save_codec.h"

namespace nebula {
namespace {

TEST(SeedSaves, EveryHandBuiltSeedLoads) {
    auto folder = std::filesystem::path(NEBULA_SOURCE_DIR) / "tests/fuzz/corpus/loader_fuzzer";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GE(data.size(), 6u);
        std::span<const std::uint8_t> all(data);
        std::size_t at = 6;
        std::span<const std::uint8_t> files[4];
        for (int i = 0; i < 3; ++i) {
            std::size_t length = data[2 * i] | (data[2 * i + 1] << 8);
            files[i] = all.subspan(at, length);
            at += length;
        }
        files[3] = all.subspan(at);
        auto saved = decodeSavedGame(files[0], files[1], files[2], files[3]);
        // Inputs the fuzzer or a review found harmful stay as seeds, refused.
        if (entry.path().filename().string().starts_with("regression_")) {
            EXPECT_FALSE(saved.has_value()) << entry.path().filename();
            continue;
        }
        ASSERT_TRUE(saved.has_value()) << entry.path().filename();
        EXPECT_EQ(saved->planets[1].letter, 'A');
        EXPECT_EQ(saved->planets[2].column, 42);
        ++seeds;
    }
    EXPECT_GE(seeds, 3);
}

}  // namespace
}  // namespace nebula
