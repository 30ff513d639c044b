// The real binary with --lines, its keys from a file and its lines into
// another: a whole game compared with tests/lines/one_player.txt, line by
// line, and its first screen spoken by espeak-ng.
//
// After a change meant to alter what --lines says, write the file anew with
//   NEBULA_UPDATE_TRANSCRIPTS=1 build-test/nebula_device_tests --gtest_filter='Lines*'
// and read its diff before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/binary_run.h"
#include "support/temp_folder.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::runGame;
using testing::terminalBytes;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Where two texts part, as a sentence; empty when they are the same.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::vector<std::string> want = linesOf(expected);
    std::vector<std::string> got = linesOf(actual);
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
        if (want[i] != got[i]) {
            return "line " + std::to_string(i + 1) + " differs:\n  expected: " + want[i] +
                   "\n  actual:   " + got[i];
        }
    }
    if (want.size() != got.size()) {
        return "expected " + std::to_string(want.size()) + " lines, actual " + std::to_string(got.size()) +
               (got.size() > want.size() ? "; the first extra: " + got[want.size()] : "");
    }
    return expected == actual ? "" : "the texts differ at their end";
}

bool updating() {
    const char* value = std::getenv("NEBULA_UPDATE_TRANSCRIPTS");
    return value && *value && std::string_view(value) != "0";
}

// One player against the computer: every command of a turn, a fleet
// refused for want of ships, fleets that land, a save, then Alt-Q, the
// final standings and the story. An Enter at the command menu is not read,
// nor is a function key at a prompt, so each command and each year end is
// followed by Enters enough for the screens that wait for one.
const char* const kGameKeys =
    "|N|1|AL|ADM|50|0|Y|"
    "<F3>A|B||<F1>A|B|9999||<F1>A|G|40||<F1>A|C|30||<F4>||<F5>||<F6>||<F10>|||||"
    "<F2>A|G||<F7>||<F8>||<F9>|<F9>|<F10>|||||"
    "<F4>||<F10>|||||<F10>|||||<F10>|||||"
    "<AltS>LINES||<AltQ>|||";

TEST(Lines, AWholeGameIsPlainLines) {
    testing::TempFolder home("nebula-lines");
    testing::GameRun run =
        runGame(home.path(), {"--lines", "--speed", "0", "--seed", "129"}, terminalBytes(kGameKeys));
    ASSERT_EQ(run.status, 0) << run;
    for (std::size_t i = 0; i < run.out.size(); ++i) {
        const auto ch = static_cast<unsigned char>(run.out[i]);
        ASSERT_TRUE(ch >= 0x20 ? ch != 0x7F : ch == '\n')
            << "a control character (" << static_cast<int>(ch) << ") at byte " << i << ": "
            << run.out.substr(i > 40 ? i - 40 : 0, 80);
    }
    EXPECT_TRUE(fs::exists(home.path() / "data" / "nebula-domination" / "LINES.ZR1")) << "the game was saved";

    const fs::path fixture = fs::path(NEBULA_SOURCE_DIR) / "tests" / "lines" / "one_player.txt";
    if (updating()) std::ofstream(fixture, std::ios::binary) << run.out;
    ASSERT_TRUE(fs::exists(fixture)) << fixture << " is missing; NEBULA_UPDATE_TRANSCRIPTS=1 writes it";
    std::string difference = firstDifference(readText(fixture), run.out);
    EXPECT_EQ(difference, "") << fixture;
}

// What a screen reader would say of the first screen, said by espeak-ng
// into a WAV file.
TEST(Lines, TheFirstScreenCanBeSpoken) {
    if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "espeak-ng is not installed";
    testing::TempFolder home("nebula-lines-speech");
    testing::GameRun run = runGame(home.path(), {"--lines", "--speed", "0", "--seed", "1"}, "");
    EXPECT_EQ(run.status, 1) << "the input ends at the title" << run;
    ASSERT_NE(run.out.find("NEBULA DOMINATION"), std::string::npos) << run;
    std::ofstream(home.path() / "screen.txt") << run.out;
    const fs::path wav = home.path() / "screen.wav";
    std::string command =
        "espeak-ng -w '" + wav.string() + "' -f '" + (home.path() / "screen.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string sound = readText(wav);
    ASSERT_GT(sound.size(), 44u);
    EXPECT_EQ(sound.substr(0, 4), "RIFF");
    EXPECT_EQ(sound.substr(8, 4), "WAVE");
    // A few words take a second or more: tens of thousands of samples.
    EXPECT_GT(sound.size(), 20000u) << "the speech is too short for the title's words";
}

}  // namespace
}  // namespace nebula
