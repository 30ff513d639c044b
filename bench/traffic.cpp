// Terminal traffic: the bytes the game writes to the terminal against the
// visible minimum (see minimalBytes in screen_diff.h): the fewest bytes, with
// the operations the game itself uses, that make the changes a player can
// see (a blank is only its background; the cursor counts where it shows),
// summed over every write of the game, so screens that come and go all
// count. The game runs under strace, which tells where each write ends.
// Measured over the four whole games of the transcripts, and over a run from
// the start through the title, the setup and one scripted year of four
// players, whose parts are reported on their own: the title, the turns
// (standings panel and menu, the orders) and the year's end (the update's
// reports).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screen_diff.h"
#include "whole_games.h"

using namespace nebula;

namespace {

constexpr int kPlayers = 4;

// A stretch of the game's output, from one offset to another.
struct Segment {
    std::size_t from = 0;
    std::size_t to = std::string::npos;
    std::size_t bytes = 0;
    std::size_t minimal = 0;
    std::size_t minimalRuns = 0;
    long cells = 0;
    std::string output;  // with NEBULA_BENCH_DUMP set: what was written
    bench::Pen pen;
    bench::Pen penRuns;
};

bool waitingAt(const e2e::PtyGame& game, int column, int row) {
    return game.cursorVisible() && game.cursorColumn() == column && game.cursorRow() == row;
}

bool menuWaiting(const e2e::PtyGame& game, int player) {
    const std::string n = std::to_string(player);
    std::string who = "R";
    who.append(n).append(" P").append(n).append(":");
    return game.textAt(1, 19, who) == who && game.textAt(1, 23, 8) == "F10=DONE" && !game.cursorVisible();
}

// The letter of a planet drawn as `player`'s (a block of the player's
// colour), or of a computer planet when `player` is 0.
std::string planetOf(const e2e::PtyGame& game, int player) {
    for (int r = 1; r <= 24; ++r)
        for (int c = 40; c <= 79; ++c) {
            e2e::ScreenCell cell = game.cell(c, r);
            if (cell.ch.size() != 1 || cell.ch[0] < 'A' || cell.ch[0] > 'Z') continue;
            if (player > 0 && cell.bg == e2e::ansiIndexOf(player)) return cell.ch;
            if (player == 0 && cell.fg == e2e::ansiIndexOf(8)) return cell.ch;
        }
    return "";
}

bool fail(const e2e::PtyGame& game, const std::string& what) {
    bench::printNote("traffic: " + what + "\n" + game.screenText());
    return false;
}

// One turn: a fleet of five ships from an own planet to a computer planet,
// then the end of the turn.
bool playTurn(e2e::PtyGame& game, int player) {
    if (!game.waitFor([&] { return menuWaiting(game, player); }, 30000)) return fail(game, "no menu");
    std::string from = planetOf(game, player);
    std::string to = planetOf(game, 0);
    if (!from.empty() && !to.empty()) {
        game.send(bench::kF1);
        if (!game.waitFor([&] { return game.screenHas("SEND FROM PLANET: ") && waitingAt(game, 19, 20); }))
            return fail(game, "no source prompt");
        game.send(from + "\r");
        if (!game.waitFor([&] { return game.screenHas("SEND TO PLANET  : ") && waitingAt(game, 19, 21); }))
            return fail(game, "no target prompt");
        game.send(to + "\r");
        if (!game.waitFor(
                [&] { return game.screenHas("SHIPS (ENTER=ABORT) : ") && waitingAt(game, 23, 22); }))
            return fail(game, "no ships prompt");
        game.send("5\r");
        if (!game.waitFor([&] { return menuWaiting(game, player); })) return fail(game, "no menu after F1");
    }
    game.send(bench::kF10);
    return game.waitFor([&] { return !menuWaiting(game, player); }, 5000) || fail(game, "F10 not taken");
}

std::string yearLabel(const e2e::PtyGame& game) { return game.textAt(12, 2, 15); }

void report(const std::string& figure, const Segment& s, double goal, int goalDigits = 1) {
    if (const char* dump = std::getenv("NEBULA_BENCH_DUMP")) {
        if (FILE* f = std::fopen(dump, "a")) {
            std::fprintf(f, "=== %s\n%s\n", figure.c_str(), s.output.c_str());
            std::fclose(f);
        }
    }
    double ratio = static_cast<double>(s.bytes) / static_cast<double>(s.minimalRuns);
    bench::printRow("Terminal traffic: " + figure, bench::fixed(ratio, 3) + " x visible minimum",
                    "<= " + bench::fixed(goal, goalDigits) + " x", ratio <= goal);
    bench::printNote("traffic, " + figure + ": " + std::to_string(s.bytes) +
                     " bytes written, visible minimum " + std::to_string(s.minimalRuns) + " (" +
                     std::to_string(s.cells) + " visible cell changes); with a cursor move for every cell " +
                     std::to_string(s.minimal));
}

// Counts each write of `game` into the segments it starts in.
void count(const e2e::PtyGame& game, const std::string& traceFile, const std::vector<Segment*>& segments) {
    bench::replayWrites(game.output(), bench::writesOf(traceFile),
                        [&](std::size_t offset, std::string_view bytes, const bench::Snapshot& before,
                            const bench::Snapshot& after) {
                            for (Segment* s : segments) {
                                if (offset < s->from || offset >= s->to) continue;
                                s->bytes += bytes.size();
                                if (std::getenv("NEBULA_BENCH_DUMP")) s->output.append(bytes);
                                s->minimal += bench::minimalBytes(before, after, s->pen, false);
                                s->minimalRuns += bench::minimalBytes(before, after, s->penRuns, true);
                                s->cells += bench::changedCells(before, after);
                            }
                        });
}

// Where a game's strace notes its writes.
std::string traceFile(const std::string& name) {
    return "/tmp/nebula-bench-traffic-" + std::to_string(getpid()) + "-" + name;
}

// Runs `part` in a process of its own, its output into a pipe: the parts
// share nothing, and one after the other they would take seven minutes.
struct Child {
    pid_t pid = -1;
    int output = -1;
};

Child start(const std::function<int()>& part) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        int status = part();
        std::fflush(stdout);
        _exit(status);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// The child's output and whether it succeeded.
bool finish(const Child& child, std::string& output) {
    if (child.pid < 0) return false;
    char buf[4096];
    for (ssize_t n; (n = read(child.output, buf, sizeof buf)) > 0;)
        output.append(buf, static_cast<std::size_t>(n));
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One whole game: its note, then a line "= bytes minimal minimalRuns cells
// waits" for the sum.
int wholeGame(const transcript::GameScript& script) {
    Segment one;
    const std::string trace = traceFile(script.name);
    bench::WholeGame played =
        bench::playWholeGame(script, bench::tracingPrefix(trace), [&](const e2e::PtyGame& game) {
            one.pen = {};
            one.penRuns = {};
            count(game, trace, {&one});
        });
    std::remove(trace.c_str());
    if (!played.finished) return bench::printNote("traffic: " + played.why), 1;
    bench::printNote("traffic, the whole game " + script.name + ": " + std::to_string(one.bytes) +
                     " bytes written, visible minimum " + std::to_string(one.minimalRuns) + " (" +
                     bench::fixed(static_cast<double>(one.bytes) / static_cast<double>(one.minimalRuns), 3) +
                     " x)");
    std::printf("= %zu %zu %zu %ld %d\n", one.bytes, one.minimal, one.minimalRuns, one.cells, played.waits);
    return 0;
}

// From the start to the second year, in parts.
int yearRun() {
    const std::string trace = traceFile("year");
    e2e::PtyOptions options;
    options.prefix = bench::tracingPrefix(trace);
    e2e::PtyGame game({"--mute", "--seed", "11"}, options);
    Segment all;
    Segment title;
    Segment turns;
    Segment yearEnd;
    auto here = [&] { return game.output().size(); };

    const std::string block = "──══NEBULA DOMINATION══──";
    if (!game.waitFor([&] { return game.textAt(28, 11, block) == block; }, 20000))
        return fail(game, "no title"), 1;
    game.settle(1200);  // the chime
    title.to = here();
    game.send("\r");
    if (!game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) return fail(game, "no load prompt"), 1;
    game.send("N\r");
    if (!game.waitForText("NUMBER OF HUMAN PLAYERS: ", 5000)) return fail(game, "no setup"), 1;
    std::string setup = std::to_string(kPlayers) + "\r";
    for (int p = 1; p <= kPlayers; ++p) {
        const std::string n = std::to_string(p);
        setup.append("P").append(n).append("\rR").append(n).append("\r");
    }
    game.send(setup);
    if (!game.waitForText("HOW MANY YEARS? (50-500): ", 15000)) return fail(game, "no years prompt"), 1;
    game.send("50\r0\r");
    if (!game.waitForText("KEEP? (Y/N): ", 20000)) return fail(game, "no galaxy"), 1;
    game.send("Y\r");
    if (!game.waitFor([&] { return menuWaiting(game, 1); }, 20000)) return fail(game, "no first menu"), 1;
    std::string startYear = yearLabel(game);
    turns.from = here();
    for (int p = 1; p <= kPlayers; ++p)
        if (!playTurn(game, p)) return 1;
    turns.to = yearEnd.from = here();
    // The year's end: Enter at every report until player 1's next turn.
    for (int i = 0; i < 500; ++i) {
        game.waitFor([&] { return menuWaiting(game, 1) || game.screenHas("PRESS ENTER"); }, 30000);
        if (menuWaiting(game, 1)) break;
        game.send("\r");
        game.waitFor([&] { return !game.screenHas("PRESS ENTER") || menuWaiting(game, 1); }, 5000);
    }
    yearEnd.to = all.to = here();
    if (!menuWaiting(game, 1) || yearLabel(game) == startYear) return fail(game, "the year did not end"), 1;
    count(game, trace, {&all, &title, &turns, &yearEnd});
    std::remove(trace.c_str());

    report("start to the second year (title, setup, a year of 4 players)", all, 1.1);
    report("the title", title, 1.2);
    report("four turns (standings panel, menu, an order each)", turns, 1.2);
    report("the year's end (the update's reports)", yearEnd, 1.2);
    return 0;
}

}  // namespace

// The four whole games and the scripted year, side by side; the figures in
// that order.
int main() {
    std::vector<Child> games;
    for (const transcript::GameScript& script : transcript::games())
        games.push_back(start([&] { return wholeGame(script); }));
    Child year = start(yearRun);
    int status = 0;
    Segment all;
    int waits = 0;
    std::string notes;
    for (const Child& child : games) {
        std::string output;
        if (!finish(child, output)) status = 1;
        std::size_t sum = output.rfind("= ");
        if (sum == std::string::npos) {
            notes += output;
            continue;
        }
        Segment one;
        int played = 0;
        std::sscanf(output.c_str() + sum, "= %zu %zu %zu %ld %d", &one.bytes, &one.minimal, &one.minimalRuns,
                    &one.cells, &played);
        notes += output.substr(0, sum);
        all.bytes += one.bytes;
        all.minimal += one.minimal;
        all.minimalRuns += one.minimalRuns;
        all.cells += one.cells;
        waits += played;
    }
    if (status == 0) {
        report("four whole games (the transcripts' games of 1, 2, 3 and 4 players, " + std::to_string(waits) +
                   " waits)",
               all, 1.05, 2);
        bench::printNote(
            "traffic, the visible minimum: for each write of the game, the fewest bytes that take the "
            "emulated terminal's picture before it to the picture after it with the operations the game "
            "itself uses: ESC[r;cH, or ESC[cG within the cursor's row, or the cells up to there written "
            "again; one SGR of the attributes that change; the characters in UTF-8; a run of blanks of one "
            "background as blanks, ESC[nX or ESC[K; a clear screen; ESC[?25h or l where the cursor appears "
            "or "
            "goes, and a move to where it shows. A blank is only its background: text in its own background "
            "colour is a blank.");
    }
    std::fputs(notes.c_str(), stdout);
    std::string output;
    if (!finish(year, output)) status = 1;
    std::fputs(output.c_str(), stdout);
    return status;
}
