// What a run of the game binary wrote, for a test that fails: kept in a
// file under game-logs/ in the test's working folder (the build folder
// under ctest), where it outlives the test's temporary folders, and
// printed with the failure.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace nebula::testing {

// When the running test has failed, keeps `log` and prints it (its start and
// its end when it is long); `what` says which run it is.
inline void keepLogIfFailed(std::string_view what, std::string_view log) {
    if (!::testing::Test::HasFailure()) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "no-test";
    for (char& c : name)
        if (c == '/') c = '_';
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec) / "game-logs";
    std::filesystem::create_directories(folder, ec);
    std::string path = (folder / (name + "-XXXXXX.log")).string();
    const int fd = ::mkstemps(path.data(), 4);
    if (fd >= 0) {
        ::close(fd);
        std::ofstream(path, std::ios::binary) << log;
    } else {
        path = "(not kept: " + folder.string() + " cannot be written)";
    }
    constexpr std::size_t kHead = 2000;
    constexpr std::size_t kTail = 12000;
    std::cout << "---- " << what << ": its log, kept in " << path << " ----\n";
    if (log.size() <= kHead + kTail) {
        std::cout << log;
    } else {
        std::cout << log.substr(0, kHead) << "\n[... " << log.size() - kHead - kTail << " bytes ...]\n"
                  << log.substr(log.size() - kTail);
    }
    std::cout << "\n---- end of " << what << "'s log ----\n" << std::flush;
}

// A command run by the shell: its exit status (128 + n for a signal n) and
// what it wrote to its standard output.
struct CommandRun {
    std::string command;
    int status = -1;
    std::string output;
};

inline CommandRun runCommand(const std::string& command) {
    CommandRun run{command, -1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) run.output.append(buf.data(), n);
    const int st = ::pclose(pipe);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return run;
}

// For a failure's message: the command, its status and its output.
inline std::ostream& operator<<(std::ostream& out, const CommandRun& run) {
    return out << "\n$ " << run.command << "\nexit status " << run.status << ", output:\n" << run.output;
}

}  // namespace nebula::testing
