// Idle cost: CPU time the game uses while it waits at a prompt for 60 s,
// from the moment its screen is complete: the scheduler's run time of every
// thread (/proc/PID/task/*/schedstat, nanoseconds), with the tick counts of
// /proc/PID/stat beside it. Then a replay paused with Space during a tone,
// with its sound on: its wakeups (context switches of every thread) and CPU.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "screen_diff.h"

using namespace nebula;

namespace {

// utime + stime in seconds.
double statSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Run time of each thread in seconds, by thread name, from schedstat
// (nanoseconds).
std::map<std::string, double> schedSeconds(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, double> times;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string task = dir + "/" + e->d_name;
            std::ifstream in(task + "/schedstat");
            std::ifstream nameFile(task + "/comm");
            std::string name;
            std::getline(nameFile, name);
            long long ns = 0;
            if (in >> ns) times[name + " " + e->d_name] += static_cast<double>(ns) / 1e9;
        }
        closedir(d);
    }
    return times;
}

// Context switches of each thread so far, by thread id: each is a wakeup.
std::map<std::string, long long> switchesOf(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, long long> switches;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name + "/status");
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("voluntary_ctxt_switches:") ||
                    line.starts_with("nonvoluntary_ctxt_switches:"))
                    switches[e->d_name] += std::stoll(line.substr(line.find(':') + 1));
            }
        }
        closedir(d);
    }
    return switches;
}

double sum(const std::map<std::string, double>& times) {
    double total = 0;
    for (const auto& [name, seconds] : times) total += seconds;
    return total;
}

bool menuWaiting(const e2e::PtyGame& game) {
    return game.textAt(1, 20, 9) == "F1=ATTACK" && game.textAt(1, 23, 8) == "F10=DONE" &&
           !game.cursorVisible();
}

// Waits 60 s and prints the share of one core that the game used meanwhile.
void measure(e2e::PtyGame& game, const std::string& where, const std::string& extra = "") {
    constexpr double kSeconds = 60.0;
    double stat0 = statSeconds(game.pid());
    std::map<std::string, double> sched0 = schedSeconds(game.pid());
    auto start = std::chrono::steady_clock::now();
    game.settle(static_cast<int>(kSeconds * 1000));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double stat = (statSeconds(game.pid()) - stat0) / wall * 100;
    std::map<std::string, double> sched1 = schedSeconds(game.pid());
    double sched = 0;
    std::string perThread;
    for (const auto& [name, seconds] : sched1) {
        double share = (seconds - sched0[name]) / wall * 100;
        sched += share;
        perThread += (perThread.empty() ? "" : ", ") + name.substr(0, name.find(' ')) + " " +
                     bench::fixed(share, 4) + " %";
    }
    bench::printRow("Idle cost: CPU while waiting 60 s at " + where + extra,
                    bench::fixed(sched, 4) + " % of a core", "< 0.5 %", sched < 0.5);
    bench::printNote("idle at " + where + extra + ": scheduler run time by thread (" + perThread + "); " +
                     bench::fixed(stat, 2) + " % by 10 ms ticks");
}

bool playToMenu(e2e::PtyGame& game) {
    const std::string block = "──══NEBULA DOMINATION══──";
    if (!game.waitFor([&] { return game.textAt(28, 11, block) == block; }, 20000)) return false;
    game.send("\r");
    if (!game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) return false;
    game.send("N\r");
    if (!game.waitForText("NUMBER OF HUMAN PLAYERS: ", 5000)) return false;
    game.send("1\rP1\rR1\r");
    if (!game.waitForText("HOW MANY YEARS? (50-500): ", 15000)) return false;
    game.send("50\r0\r");
    if (!game.waitForText("KEEP? (Y/N): ", 20000)) return false;
    game.send("Y\r");
    return game.waitFor([&] { return menuWaiting(game); }, 20000);
}

// A recorded game replayed with its sound on, paused with Space while the
// title's chime sounds: wakeups a second and CPU over 20 s, from 2 s after
// the pause (a second into a wait the sound device may rest).
int pausedReplay() {
    e2e::PtyGame game({"--replay", std::string(NEBULA_SOURCE_DIR) + "/tests/replays/four-players.rec"});
    const std::string block = "──══NEBULA DOMINATION══──";
    if (!game.waitFor([&] { return game.textAt(28, 11, block) == block; }, 20000, false)) {
        bench::printNote("idle: the replay showed no title\n" + game.screenText());
        return 1;
    }
    game.send(" ");
    if (!game.waitForText("REPLAY PAUSED", 5000)) {
        bench::printNote("idle: the replay did not pause\n" + game.screenText());
        return 1;
    }
    game.settle(2000);
    constexpr double kSeconds = 20.0;
    std::map<std::string, long long> switches0 = switchesOf(game.pid());
    std::map<std::string, double> sched0 = schedSeconds(game.pid());
    auto start = std::chrono::steady_clock::now();
    game.settle(static_cast<int>(kSeconds * 1000));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::map<std::string, long long> switches1 = switchesOf(game.pid());
    long long wakeups = 0;
    for (const auto& [thread, n] : switches1) wakeups += n - switches0[thread];
    std::map<std::string, double> sched1 = schedSeconds(game.pid());
    double cpu = 0;
    for (const auto& [name, seconds] : sched1) cpu += seconds - sched0[name];
    cpu = cpu / wall * 100;
    const double perSecond = static_cast<double>(wakeups) / wall;
    bench::printRow(
        "Idle cost: wakeups and CPU while a replay with sound is paused 20 s (Space during a tone)",
        bench::fixed(perSecond, 1) + " wakeups/s, " + bench::fixed(cpu, 2) + " % of a core",
        "0 wakeups/s, 0.00 %", wakeups == 0 && cpu < 0.005);
    bench::printNote("idle, a paused replay: " + std::to_string(wakeups) + " context switches in " +
                     bench::fixed(wall, 1) + " s, threads " + std::to_string(sched1.size()) +
                     " at the end (" + bench::fixed(sum(sched1) - sum(sched0), 6) + " s of CPU)");
    return 0;
}

}  // namespace

int main() {
    struct Place {
        const char* term;
        bool blinking;  // at a blinking PRESS ENTER, else at the command menu
    };
    for (const Place& place : {Place{"xterm-256color", false}, Place{"linux", true}}) {
        e2e::PtyOptions options;
        options.term = place.term;
        e2e::PtyGame game({"--mute"}, options);
        std::string extra = std::string(" (TERM=") + place.term + ")";
        if (!playToMenu(game)) {
            bench::printNote("idle: the game never reached the command menu\n" + game.screenText());
            return 1;
        }
        if (!place.blinking) {
            measure(game, "the command menu", extra);
            continue;
        }
        // A report that waits for Enter under a blinking prompt: the distance
        // from the home planet to itself.
        game.send(bench::kF3);
        game.waitForText("FROM PLANET: ", 5000);
        game.send("A\r");
        game.waitForText("TO PLANET  : ", 5000);
        game.send("A\r");
        if (!game.waitForText("PRESS ENTER", 5000)) {
            bench::printNote("idle: no PRESS ENTER prompt\n" + game.screenText());
            return 1;
        }
        measure(game, "a blinking PRESS ENTER", extra);
    }
    return pausedReplay();
}
