// Every pause as the player receives it on a slow link. A relay drains the
// game's pseudo-terminal as a serial line at 2400 and 9600 bytes a second,
// noting when each byte arrives; the game notes when it wrote, paused and
// waited (NEBULA_PACE_TRACE), and the filler it sends in a pause on a link
// with a rate. For each run of pauses between two frames the frame gap is
// the time from the last byte of the frame before to the first byte of the
// frame after (the filler between them counts as the line's time), set
// against the run's delays (a run with a wait for a key before it counts
// the player's own time too, and is left out); at each wait for a key the
// lag is how much later than its own bytes' time on the line the last
// screen has wholly arrived: how long it waited behind older output.
//
// The link is told three ways: by --link on a pseudo-terminal that says
// nothing (a link behind SSH), by the line's speed (a serial line), and
// not at all (no goal: what a player gets when nothing tells the game).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/terminal_screen.h"
#include "recorded_game.h"
#include "screen_diff.h"

using namespace nebula;

namespace {

struct Event {
    char what = 0;
    long long us = 0;
    std::size_t offset = 0;  // bytes written before it
    long long value = 0;     // a write's or a filler's length, a pause's milliseconds
    bool carried() const { return what == 'w' || what == 'f'; }
};

std::vector<Event> readTrace(const std::string& path) {
    std::vector<Event> events;
    std::ifstream in(path);
    Event e;
    while (in >> e.what >> e.us >> e.offset >> e.value) events.push_back(e);
    return events;
}

// A run of pauses with no byte written between them, and the frame gap
// around it.
struct PauseRun {
    std::size_t offset = 0;
    std::vector<int> delays;
    std::string kind;
    double delayMs() const {
        double sum = 0;
        for (int d : delays) sum += d;
        return sum;
    }
    double gapMs = 0;
};

bool panelBlank(const e2e::TerminalScreen& screen) {
    for (int r = 1; r <= 24; ++r)
        if (screen.textAt(1, r, 38).find_first_not_of(' ') != std::string::npos) return false;
    return true;
}

// What the pause is, from the delays and the screen the player has then.
std::string kindOf(const std::vector<int>& d, const e2e::TerminalScreen& screen, bool beforeFirstWait) {
    auto all = [&](int ms) { return std::all_of(d.begin(), d.end(), [&](int x) { return x == ms; }); };
    auto endsWith = [&](std::vector<int> tail) {
        return d.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), d.rbegin());
    };
    if (beforeFirstWait) return "title";
    if (d.size() >= 100 && all(5)) return "battle fanfare";
    if (d.size() == 1 && d[0] == 25) return "galaxy drawing";
    if (d == std::vector<int>{10, 15}) return "map tick";
    if (d.size() == 1 && d[0] == 1000 && panelBlank(screen)) return "year-end map";
    if (endsWith({50, 75}) || screen.screenHas("GALACTIC UPDATE")) return "end of the year's intro";
    if (screen.screenHas("PRODUCTION MODIFICATIONS")) return "planets drifting";
    if (screen.screenHas("TAKES OVER") || screen.screenHas("THWARTED")) return "battle's end";
    return "other";
}

struct Analysis {
    std::vector<PauseRun> runs;
    std::vector<double> lagsMs;    // queued behind older output, at each wait
    std::vector<double> behindMs;  // the last byte's arrival after the wait began
    std::string problem;
};

Analysis analyse(const std::vector<Event>& events, const std::string& output,
                 const std::vector<long long>& arrivals, double rate) {
    Analysis a;
    if (events.empty()) {
        a.problem = "no trace";
        return a;
    }
    std::size_t written = events.back().offset + (events.back().carried() ? events.back().value : 0);
    // The player may miss the last bytes, written as the game ends.
    if (written < output.size() || written > output.size() + 256) {
        a.problem = "the trace has " + std::to_string(written) + " bytes, the player " +
                    std::to_string(output.size());
        return a;
    }
    if (arrivals.size() < output.size()) {
        a.problem = "bytes without an arrival";
        return a;
    }
    const double byteMs = rate > 0 ? 1000.0 / rate : 0;
    e2e::TerminalScreen screen(80, 25);
    std::size_t fed = 0;
    std::size_t burstStart = 0;  // the event that began the writes since the last pause or wait
    bool burstOpen = false;
    bool waited = false;
    bool waitSinceFrame = false;  // a wait for a key since the last write
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.offset >= output.size()) break;
        if (e.what == 'w') {
            waitSinceFrame = false;
            if (!burstOpen) burstStart = i;
            burstOpen = true;
            continue;
        }
        if (e.what == 'f') continue;  // filler comes only in a pause's run
        if (e.what == 'k') {
            waited = true;
            waitSinceFrame = true;
            if (e.offset > 0) {
                // The bytes written since the last pause or wait could not
                // have arrived sooner than their own time on the line from
                // their first write; what arrives later waited behind older
                // output (with none, behind the wait's start).
                const Event& first = burstOpen ? events[burstStart] : e;
                const double own = static_cast<double>(e.offset - first.offset) * byteMs;
                const double last = static_cast<double>(arrivals[e.offset - 1] - first.us) / 1000.0;
                a.lagsMs.push_back(std::max(0.0, last - own));
                a.behindMs.push_back(
                    std::max(0.0, static_cast<double>(arrivals[e.offset - 1] - e.us) / 1000.0));
            }
            burstOpen = false;
            continue;
        }
        // A run of pauses: those that follow with no frame written between,
        // only their filler.
        burstOpen = false;
        PauseRun run;
        run.offset = e.offset;
        std::size_t j = i;
        for (; j < events.size() && (events[j].what == 'p' || events[j].what == 'f'); ++j)
            if (events[j].what == 'p') run.delays.push_back(static_cast<int>(events[j].value));
        i = j - 1;
        // Only a run between two frames, with no wait for a key before or
        // after it, shows a frame gap: after a wait the player's own time
        // counts too.
        if (j >= events.size() || events[j].what != 'w' || waitSinceFrame || run.offset == 0 ||
            run.delayMs() <= 0 || events[j].offset >= arrivals.size())
            continue;
        screen.feed(std::string_view(output).substr(fed, run.offset - fed));
        fed = run.offset;
        run.kind = kindOf(run.delays, screen, !waited);
        run.gapMs =
            static_cast<double>(arrivals[events[j].offset] - arrivals[run.offset - 1]) / 1000.0 - byteMs;
        a.runs.push_back(std::move(run));
    }
    return a;
}

// When each byte reaches the player on a serial line of `rate` bytes a
// second fed by the game's writes as the trace times them: the relay's own
// wake-ups, late on a busy machine, do not count.
std::vector<long long> lineArrivals(const std::vector<Event>& events, double rate) {
    std::vector<long long> arrivals;
    long long freeAt = 0;
    for (const Event& e : events) {
        if (!e.carried()) continue;
        const long long start = std::max(freeAt, e.us);
        for (long long i = 1; i <= e.value; ++i)
            arrivals.push_back(start + static_cast<long long>(static_cast<double>(i) * 1e6 / rate));
        if (!arrivals.empty()) freeAt = arrivals.back();
    }
    return arrivals;
}

struct KindFigure {
    int count = 0;
    double delays = 0, gaps = 0;
    double worst = 1, best = 1;  // of the runs of 25 ms or more
    bool any = false;
    double ratio() const { return delays > 0 ? gaps / delays : 0; }
};

std::map<std::string, KindFigure> byKind(const Analysis& a) {
    std::map<std::string, KindFigure> kinds;
    for (const PauseRun& r : a.runs) {
        for (const std::string& k : {r.kind, std::string("every pause")}) {
            KindFigure& f = kinds[k];
            ++f.count;
            f.delays += r.delayMs();
            f.gaps += r.gapMs;
            if (r.delayMs() >= 25) {
                double x = r.gapMs / r.delayMs();
                f.worst = f.any ? std::max(f.worst, x) : x;
                f.best = f.any ? std::min(f.best, x) : x;
                f.any = true;
            }
        }
    }
    return kinds;
}

struct Mode {
    const char* name;
    bool option;
    bool lineSpeed;
};

}  // namespace

int main() {
    // The relay and the game wake on time even on a busy machine (as root).
    setpriority(PRIO_PROCESS, 0, -10);
    const Mode modes[] = {{"told by --link", true, false},
                          {"told by the line's speed", false, true},
                          {"told nothing", false, false}};
    const int rates[] = {2400, 9600};
    const bool dump = std::getenv("NEBULA_PACE_DUMP") != nullptr;
    char dir[] = "/tmp/nebula-pace-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string trace = std::string(dir) + "/trace";
    std::map<std::string, std::map<int, Analysis>> results;
    std::map<std::string, std::map<int, Analysis>> relayed;  // as the relay timed the bytes
    for (const Mode& mode : modes) {
        for (int rate : rates) {
            e2e::PtyOptions options;
            options.bytesPerSecond = rate;
            options.lineSpeedSays = mode.lineSpeed;
            options.extraEnv.push_back("NEBULA_PACE_TRACE=" + trace);
            std::vector<std::string> args = bench::recordedGameArguments();
            if (mode.option) args.insert(args.end(), {"--link", std::to_string(rate)});
            bench::RecordedRun run;
            {
                e2e::PtyGame game(args, options);
                run = bench::playRecordedGame(game);
                if (!run.finished) {
                    bench::printNote(std::string("link pace: the recorded game did not play as recorded (") +
                                     mode.name + ", " + std::to_string(rate) + " B/s): " + run.why);
                    return 1;
                }
                const std::vector<Event> events = readTrace(trace);
                relayed[mode.name][rate] = analyse(events, game.output(), game.arrivals(), rate);
                std::vector<long long> carried = lineArrivals(events, rate);
                carried.resize(std::min(carried.size(), game.output().size()));
                results[mode.name][rate] = analyse(events, game.output(), carried, rate);
            }
            const Analysis& a = results[mode.name][rate];
            if (!a.problem.empty()) {
                bench::printNote(std::string("link pace: ") + a.problem);
                return 1;
            }
            if (dump) {
                for (const PauseRun& r : a.runs) {
                    std::string d;
                    for (int x : r.delays) d += std::to_string(x) + " ";
                    if (r.delays.size() > 6) {
                        std::map<int, int> counts;
                        for (int x : r.delays) ++counts[x];
                        d.clear();
                        for (auto [ms, n] : counts) d += std::to_string(n) + "x" + std::to_string(ms) + " ";
                    }
                    std::printf("%s %d %-32s %7zu %8.1f ms of %8.1f  %.3f  [%s]\n", mode.name, rate,
                                r.kind.c_str(), r.offset, r.gapMs, r.delayMs(), r.gapMs / r.delayMs(),
                                d.c_str());
                }
            }
        }
    }
    std::filesystem::remove_all(dir);

    for (const Mode& mode : modes) {
        const bool goal = mode.option || mode.lineSpeed;
        std::map<std::string, std::map<int, KindFigure>> table;
        for (int rate : rates)
            for (auto& [kind, figure] : byKind(results[mode.name][rate])) table[kind][rate] = figure;
        for (auto& [kind, perRate] : table) {
            std::string measured;
            bool pass = true;
            for (int rate : rates) {
                const KindFigure& f = perRate[rate];
                if (f.count == 0) continue;
                measured +=
                    (measured.empty() ? "" : "; ") + std::to_string(rate) + ": " + bench::fixed(f.ratio(), 3);
                if (f.any)
                    measured += " (" + bench::fixed(f.best, 3) + " to " + bench::fixed(f.worst, 3) + ")";
                pass = pass && f.ratio() >= 0.95 && f.ratio() <= 1.05 &&
                       (!f.any || (f.best >= 0.95 && f.worst <= 1.05));
            }
            if (!goal && kind != "every pause") continue;
            bench::printRow("Link pace, " + std::string(mode.name) + ": " + kind +
                                ", frame gap / delay at 2400; 9600 B/s (" +
                                std::to_string(perRate[2400].count) + " runs of pauses)",
                            measured, goal ? "0.95 to 1.05" : "none", goal ? pass : true);
        }
        std::string lag;
        std::string behind;
        bool pass = true;
        for (int rate : rates) {
            const Analysis& a = results[mode.name][rate];
            double worst = a.lagsMs.empty() ? 0 : *std::max_element(a.lagsMs.begin(), a.lagsMs.end());
            double most = a.behindMs.empty() ? 0 : *std::max_element(a.behindMs.begin(), a.behindMs.end());
            lag += (lag.empty() ? "" : "; ") + std::to_string(rate) + ": " + bench::fixed(worst / 1000, 3) +
                   " s";
            behind += (behind.empty() ? "" : "; ") + std::to_string(rate) + ": " +
                      bench::fixed(most / 1000, 3) + " s";
            pass = pass && worst < 100;
        }
        bench::printRow("Link pace, " + std::string(mode.name) +
                            ": lag at a wait for a key, the longest, at 2400; 9600 B/s (" +
                            std::to_string(results[mode.name][2400].lagsMs.size()) + " waits)",
                        lag, goal ? "< 0.1 s" : "none", goal ? pass : true);
        bench::printNote("link pace, " + std::string(mode.name) +
                         ": the last byte of the screen at a wait arrives at most " + behind +
                         " after the wait began (its own bytes' time on the line included)");
        std::string relay;
        for (int rate : rates) {
            const KindFigure f = byKind(relayed[mode.name][rate])["every pause"];
            relay += (relay.empty() ? "" : "; ") + std::to_string(rate) + ": " + bench::fixed(f.ratio(), 3) +
                     " (" + bench::fixed(f.best, 3) + " to " + bench::fixed(f.worst, 3) + ")";
        }
        bench::printNote(
            "link pace, " + std::string(mode.name) +
            ": every pause as the relay's own reads timed the bytes (its wake-ups late on a busy machine "
            "count): " +
            relay);
    }
    return 0;
}
