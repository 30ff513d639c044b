// The game's binary run as a player would, its input from a file and its
// output into files, its saves, recordings and settings in a folder of the
// test's own: for tests of what it does without a terminal (--lines, the
// settings).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_keys.h"

namespace nebula::testing {

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string binary() {
    if (const char* path = std::getenv("NEBULA_BINARY")) return path;
    return NEBULA_BINARY;
}

struct GameRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the game in `home` (its saves, recordings and settings there) with
// `keys` as its input and no terminal at all.
inline GameRun runGame(const std::filesystem::path& home, const std::vector<std::string>& args,
                       const std::string& keys) {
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

}  // namespace nebula::testing
