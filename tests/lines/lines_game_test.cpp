// The real binary with --lines, its keys from a file and its lines into
// another: a whole game compared with tests/lines/one_player.txt, line by
// line, and its first screen spoken by espeak-ng.
//
// After a change meant to alter what --lines says, write the file anew with
//   NEBULA_UPDATE_TRANSCRIPTS=1 build-test/nebula_device_tests --gtest_filter='Lines*'
// and read its diff before committing it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;

std::string binary() {
    if (const char* path = std::getenv("NEBULA_BINARY")) return path;
    return NEBULA_BINARY;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes a terminal sends for keys written as text: '|' is Enter,
// <F1>..<F10>, <AltS> and <AltQ> the others.
std::string terminalBytes(std::string_view keys) {
    static const char* const kFunctionKeys[] = {"\033OP",   "\033OQ",   "\033OR",   "\033OS",   "\033[15~",
                                                "\033[17~", "\033[18~", "\033[19~", "\033[20~", "\033[21~"};
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '|') {
            out += '\r';
        } else if (keys[i] == '<') {
            std::size_t close = keys.find('>', i);
            std::string_view name = keys.substr(i + 1, close - i - 1);
            if (name == "AltS") {
                out += "\033s";
            } else if (name == "AltQ") {
                out += "\033q";
            } else {
                out += kFunctionKeys[std::stoi(std::string(name.substr(1))) - 1];
            }
            i = close;
        } else {
            out += keys[i];
        }
    }
    return out;
}

struct GameRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the game in `home` (its saves, recordings and settings there) with
// `keys` as its input and no terminal at all.
GameRun runLines(const fs::path& home, const std::vector<std::string>& args, const std::string& keys) {
    std::ofstream(home / "keys", std::ios::binary) << keys;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        int in = open((home / "keys").c_str(), O_RDONLY);
        int out = open((home / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((home / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::string path = binary();
        std::vector<char*> argv{path.data()};
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    GameRun run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readText(home / "out");
    run.err = readText(home / "err");
    return run;
}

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
    GameRun run =
        runLines(home.path(), {"--lines", "--speed", "0", "--seed", "129"}, terminalBytes(kGameKeys));
    ASSERT_EQ(run.status, 0) << run.err;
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
    GameRun run = runLines(home.path(), {"--lines", "--speed", "0", "--seed", "1"}, "");
    EXPECT_EQ(run.status, 1) << "the input ends at the title";
    ASSERT_NE(run.out.find("NEBULA DOMINATION"), std::string::npos) << run.out;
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
