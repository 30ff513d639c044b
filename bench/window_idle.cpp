// Idle cost of the window: CPU time the game uses in its window (on an X
// server of its own, Xvfb) while it waits 5 s at the command menu, where
// the cursor blinks, and at a blinking PRESS ENTER.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "core/headless_device.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "savegame/save_store.h"
#include "screen_diff.h"
#include "window/pc_font.h"
#include "window/text_picture.h"
#include "window/x_server.h"

using namespace nebula;
using bench::fixed;
using bench::printNote;
using bench::printRow;

namespace {

constexpr std::uint64_t kSeed = 3;

// utime + stime in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stoll(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The cells of the same game on the headless console after the same keys.
Screen headlessCells(const std::vector<KeyPress>& keys) {
    HeadlessConsole con;
    GameRandom random(kSeed);
    FolderSaveStore saves("/nonexistent");
    Game game(con, random, saves);
    for (KeyPress k : keys) con.pressKey(k);
    try {
        runGame(game);
    } catch (const InputClosed&) {
    }
    return con.cells();
}

// True once the window shows `cells` in some blink half, with or without
// the cursor (compared by the text's dots only, not the cursor's cell).
// Whether a window pixel could be the picture's dots around (fx, fy) scaled
// smoothly: each colour channel between those of the four dots nearest.
bool between(std::uint32_t pixel, const std::vector<std::uint32_t>& dots, double fx, double fy) {
    const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, kPictureWidth - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, kPictureHeight - 1);
    const int x1 = std::min(x0 + 1, kPictureWidth - 1);
    const int y1 = std::min(y0 + 1, kPictureHeight - 1);
    const std::uint32_t around[4] = {dots[static_cast<std::size_t>(y0) * kPictureWidth + x0],
                                     dots[static_cast<std::size_t>(y0) * kPictureWidth + x1],
                                     dots[static_cast<std::size_t>(y1) * kPictureWidth + x0],
                                     dots[static_cast<std::size_t>(y1) * kPictureWidth + x1]};
    for (int shift : {0, 8, 16}) {
        int low = 255;
        int high = 0;
        for (std::uint32_t d : around) {
            const int c = static_cast<int>((d >> shift) & 0xff);
            low = std::min(low, c);
            high = std::max(high, c);
        }
        const int c = static_cast<int>((pixel >> shift) & 0xff);
        if (c < low - 2 || c > high + 2) return false;
    }
    return true;
}

// Whether the window shows the cells: every pixel the dots under it, or a
// colour between them where the picture is scaled smoothly; the cursor's
// underline may differ.
bool shows(window_test::XServer& x, unsigned long window, const Screen& cells, const GlyphSet& glyphs) {
    int w = 0;
    int h = 0;
    auto shot = x.screenshot(window, w, h);
    if (shot.empty()) return false;
    std::vector<std::uint32_t> expected[2];
    paintTextScreen(cells, glyphs, true, std::nullopt, expected[0]);
    paintTextScreen(cells, glyphs, false, std::nullopt, expected[1]);
    int mismatches[2] = {0, 0};
    for (int sy = 0; sy < h; ++sy) {
        const double fy = (sy + 0.5) * kPictureHeight / h - 0.5;
        for (int sx = 0; sx < w; ++sx) {
            const double fx = (sx + 0.5) * kPictureWidth / w - 0.5;
            const std::uint32_t pixel = shot[static_cast<std::size_t>(sy) * w + sx];
            for (int k = 0; k < 2; ++k) mismatches[k] += !between(pixel, expected[k], fx, fy);
        }
    }
    // The cursor's underline at most, at the window's scale.
    return std::min(mismatches[0], mismatches[1]) <=
           kGlyphWidth * 2 * w * h / (kPictureWidth * kPictureHeight);
}

// Run time of each thread of the process in seconds, by thread id, from
// schedstat (nanoseconds): finer than the clock ticks of /proc/PID/stat.
std::map<std::string, double> runSeconds(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, double> times;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (in >> ns) times[e->d_name] = static_cast<double>(ns) / 1e9;
        }
        closedir(d);
    }
    return times;
}

void measure(pid_t pid, const std::string& where) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = cpuSeconds(pid);
    const auto runBefore = runSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = (cpuSeconds(pid) - before) / wall * 100;
    double run = 0;  // of the threads that lived all along
    for (const auto& [thread, seconds] : runSeconds(pid)) {
        if (auto was = runBefore.find(thread); was != runBefore.end()) run += seconds - was->second;
    }
    run = run / wall * 100;
    printRow("Idle cost: CPU while waiting 5 s at " + where + " (window, Xvfb)",
             fixed(share, 2) + " % of a core", "< 1 %", share < 1.0);
    printNote("idle in the window at " + where + ": " + fixed(run, 3) +
              " % by thread run time (threads that ran throughout)");
}

}  // namespace

int main() {
    if (std::string missing = window_test::missingXTools(); !missing.empty()) {
        printNote("window idle: not measured, " + missing);
        return 0;
    }
    const std::string font = findPcFont();
    if (font.empty()) {
        printNote("window idle: not measured, the font is not installed");
        return 0;
    }
    const GlyphSet glyphs = loadPcGlyphs(font);
    window_test::XServer x;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDWR);
        dup2(in, 0);
        dup2(in, 1);
        dup2(in, 2);
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("XDG_DATA_HOME", "/tmp", 1);
        setenv("XDG_STATE_HOME", "/tmp", 1);   // its recording too
        setenv("XDG_CONFIG_HOME", "/tmp", 1);  // and its settings
        std::string seed = std::to_string(kSeed);
        execl(NEBULA_BINARY, NEBULA_BINARY, "--window", "--mute", "--seed", seed.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    auto fail = [&](const std::string& why) {
        printNote("window idle: " + why);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    };
    unsigned long window = 0;
    for (int i = 0; i < 50; ++i) {  // the same window twice: SDL may make it anew
        unsigned long found = x.windowOf(pid);
        if (found != 0 && found == window) break;
        window = found;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (window == 0) return fail("no window came");

    std::vector<KeyPress> keys;
    auto typeLine = [&](const std::string& text) {
        if (!text.empty()) x.type(window, text);
        x.keys(window, {"Return"});
        for (char c : text) keys.push_back({static_cast<std::uint8_t>(c), false});
        keys.push_back({kEnter, false});
    };
    auto waitFor = [&](int ms) {
        const Screen cells = headlessCells(keys);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (shows(x, window, cells, glyphs)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    if (!waitFor(20000)) return fail("the title never came");
    for (const char* line : {"", "N", "1", "P1", "R1", "50", "0", "Y"}) typeLine(line);
    if (!waitFor(30000)) return fail("the game never reached the command menu");
    measure(pid, "the command menu");

    // The distance from the home planet to itself: a report under a
    // blinking PRESS ENTER.
    x.keys(window, {"F3"});
    keys.push_back({scan::f(3), true});
    typeLine("A");
    typeLine("A");
    if (!waitFor(10000)) return fail("no PRESS ENTER prompt");
    measure(pid, "a blinking PRESS ENTER");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 0;
}
