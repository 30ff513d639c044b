// Terminal traffic: the bytes the game writes to the terminal from its start
// through the title, the setup and one whole scripted year of four players,
// against the visible minimum: the smallest plain encoding of the changes a
// player can see (a blank is only its background), with no cursor move
// between neighbouring cells. The minimum is summed over every read from the
// terminal, so screens that come and go all count. Parts of the run are
// reported on their own: the title, the turns (standings panel and menu,
// the orders) and the year's end (the update's reports).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recorded_game.h"
#include "screen_diff.h"

using namespace nebula;

namespace {

constexpr int kPlayers = 4;

struct Segment {
    bool on = false;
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

void report(const std::string& figure, const Segment& s, double goal) {
    if (const char* dump = std::getenv("NEBULA_BENCH_DUMP")) {
        if (FILE* f = std::fopen(dump, "a")) {
            std::fprintf(f, "=== %s\n%s\n", figure.c_str(), s.output.c_str());
            std::fclose(f);
        }
    }
    double ratio = static_cast<double>(s.bytes) / static_cast<double>(s.minimalRuns);
    bench::printRow("Terminal traffic: " + figure, bench::fixed(ratio, 3) + " x visible minimum",
                    "<= " + bench::fixed(goal, 1) + " x", ratio <= goal);
    bench::printNote("traffic, " + figure + ": " + std::to_string(s.bytes) +
                     " bytes written, visible minimum " + std::to_string(s.minimalRuns) + " (" +
                     std::to_string(s.cells) + " visible cell changes); with a cursor move for every cell " +
                     std::to_string(s.minimal));
}

}  // namespace

// The whole recorded game, every read counted against the visible minimum.
int wholeGame() {
    e2e::PtyGame game(bench::recordedGameArguments());
    Segment all;
    all.on = true;
    bench::Snapshot shown = bench::takeSnapshot(game);
    game.onOutput = [&](std::string_view chunk) {
        bench::Snapshot now = bench::takeSnapshot(game);
        all.bytes += chunk.size();
        all.minimal += bench::minimalBytes(shown, now, all.pen, false);
        all.minimalRuns += bench::minimalBytes(shown, now, all.penRuns, true);
        all.cells += bench::changedCells(shown, now);
        shown = std::move(now);
    };
    bench::RecordedRun run = bench::playRecordedGame(game);
    if (!run.finished) return fail(game, "the recorded game: " + run.why), 1;
    report("a whole recorded game (4 players, 2 years, " + std::to_string(run.segments.size()) + " waits)",
           all, 1.1);
    return 0;
}

int main() {
    if (wholeGame() != 0) return 1;
    e2e::PtyGame game({"--mute", "--seed", "11"});
    Segment all;
    Segment title;
    Segment turns;
    Segment yearEnd;
    all.on = title.on = true;
    bench::Snapshot shown = bench::takeSnapshot(game);
    game.onOutput = [&](std::string_view chunk) {
        bench::Snapshot now = bench::takeSnapshot(game);
        for (Segment* s : {&all, &title, &turns, &yearEnd}) {
            if (!s->on) continue;
            s->bytes += chunk.size();
            if (std::getenv("NEBULA_BENCH_DUMP")) s->output.append(chunk);
            s->minimal += bench::minimalBytes(shown, now, s->pen, false);
            s->minimalRuns += bench::minimalBytes(shown, now, s->penRuns, true);
            s->cells += bench::changedCells(shown, now);
        }
        shown = std::move(now);
    };

    const std::string block = "──══NEBULA DOMINATION══──";
    if (!game.waitFor([&] { return game.textAt(28, 11, block) == block; }, 20000))
        return fail(game, "no title"), 1;
    game.settle(1200);  // the chime
    title.on = false;
    game.send("\r");
    if (!game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) return fail(game, "no load prompt"), 1;
    game.send("N\r");
    if (!game.waitForText("NUMBER OF HUMAN PLAYERS: ", 5000)) return fail(game, "no setup"), 1;
    std::string setup = std::to_string(kPlayers) + "\r";
    for (int p = 1; p <= kPlayers; ++p) setup += "P" + std::to_string(p) + "\rR" + std::to_string(p) + "\r";
    game.send(setup);
    if (!game.waitForText("HOW MANY YEARS? (50-500): ", 15000)) return fail(game, "no years prompt"), 1;
    game.send("50\r0\r");
    if (!game.waitForText("KEEP? (Y/N): ", 20000)) return fail(game, "no galaxy"), 1;
    game.send("Y\r");
    if (!game.waitFor([&] { return menuWaiting(game, 1); }, 20000)) return fail(game, "no first menu"), 1;
    std::string startYear = yearLabel(game);
    turns.on = true;
    for (int p = 1; p <= kPlayers; ++p)
        if (!playTurn(game, p)) return 1;
    turns.on = false;
    yearEnd.on = true;
    // The year's end: Enter at every report until player 1's next turn.
    for (int i = 0; i < 500; ++i) {
        game.waitFor([&] { return menuWaiting(game, 1) || game.screenHas("PRESS ENTER"); }, 30000);
        if (menuWaiting(game, 1)) break;
        game.send("\r");
        game.waitFor([&] { return !game.screenHas("PRESS ENTER") || menuWaiting(game, 1); }, 5000);
    }
    yearEnd.on = false;
    all.on = false;
    if (!menuWaiting(game, 1) || yearLabel(game) == startYear) return fail(game, "the year did not end"), 1;

    report("start to the second year (title, setup, a year of 4 players)", all, 1.1);
    report("the title", title, 1.2);
    report("four turns (standings panel, menu, an order each)", turns, 1.2);
    report("the year's end (the update's reports)", yearEnd, 1.2);
    return 0;
}
