// Terminal traffic: the bytes the game writes to the terminal for one full
// player map (26 planets on a blank map) and for one whole scripted year of
// four players, against the smallest plain encoding of the same changes.
// The smallest encoding is summed over every read from the terminal: the
// screen before and after each read, so screens that come and go within the
// year all count.
#include <cstdio>
#include <cstdlib>
#include <string>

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

int lettersOnMap(const e2e::PtyGame& game) {
    int n = 0;
    for (int r = 1; r <= 24; ++r)
        for (int c = 40; c <= 79; ++c) {
            const std::string ch = game.cell(c, r).ch;
            n += ch.size() == 1 && ch[0] >= 'A' && ch[0] <= 'Z';
        }
    return n;
}

bool blankScreen(const e2e::PtyGame& game) {
    for (int r = 1; r <= 25; ++r)
        if (game.rowText(r).find_first_not_of(' ') != std::string::npos) return false;
    return true;
}

bool waitingAt(const e2e::PtyGame& game, int column, int row) {
    return game.cursorColumn() == column && game.cursorRow() == row;
}

bool menuWaiting(const e2e::PtyGame& game, int player) {
    const std::string n = std::to_string(player);
    const std::string who = "R" + n + " P" + n + ":";
    return game.textAt(1, 19, who) == who && game.textAt(1, 22, 7) == "F7=LOGS" && waitingAt(game, 1, 23);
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

void report(const char* figure, const Segment& s) {
    if (const char* dump = std::getenv("NEBULA_BENCH_DUMP")) {
        if (FILE* f = std::fopen(dump, "a")) {
            std::fprintf(f, "=== %s\n%s\n", figure, s.output.c_str());
            std::fclose(f);
        }
    }
    double ratio = static_cast<double>(s.bytes) / static_cast<double>(s.minimal);
    bench::printRow(figure, bench::fixed(ratio, 2) + " x minimal", "<= 1.5 x", ratio <= 1.5);
    bench::printNote(
        std::string(figure) + ": " + std::to_string(s.bytes) + " bytes written, minimal " +
        std::to_string(s.minimal) + " (" + std::to_string(s.cells) + " cell changes); against " +
        "a minimal that skips the cursor move between neighbouring cells (" + std::to_string(s.minimalRuns) +
        "): " + bench::fixed(static_cast<double>(s.bytes) / static_cast<double>(s.minimalRuns), 2) + " x");
}

}  // namespace

int main() {
    e2e::PtyGame game({"--mute", "--seed", "11"});
    Segment map;
    Segment year;
    bench::Snapshot shown = bench::takeSnapshot(game);
    game.onOutput = [&](std::string_view chunk) {
        bench::Snapshot now = bench::takeSnapshot(game);
        for (Segment* s : {&map, &year}) {
            if (!s->on) continue;
            s->bytes += chunk.size();
            if (std::getenv("NEBULA_BENCH_DUMP")) s->output.append(chunk);
            s->minimal += bench::minimalBytes(shown, now, s->pen, false);
            s->minimalRuns += bench::minimalBytes(shown, now, s->penRuns, true);
            s->cells += bench::changedCells(shown, now);
        }
        shown = std::move(now);
        if (map.on && lettersOnMap(game) == 26) map.on = false;
    };

    const std::string block = "──══NEBULA DOMINATION══──";
    if (!game.waitFor([&] { return game.textAt(28, 11, block) == block; }, 20000))
        return fail(game, "no title"), 1;
    game.send("\r");
    if (!game.waitForText("LOAD SAVED GAME? (Y/N): ", 5000)) return fail(game, "no load prompt"), 1;
    game.send("N\r");
    if (!game.waitForText("NUMBER OF HUMAN PLAYERS: ", 5000)) return fail(game, "no setup"), 1;
    std::string setup = std::to_string(kPlayers) + "\r";
    for (int p = 1; p <= kPlayers; ++p) {
        const std::string n = std::to_string(p);
        setup += "P" + n + "\rR" + n + "\r";
    }
    game.send(setup);
    if (!game.waitForText("HOW MANY YEARS? (50-500): ", 15000)) return fail(game, "no years prompt"), 1;
    game.send("50\r0\r");
    if (!game.waitForText("KEEP? (Y/N): ", 20000)) return fail(game, "no galaxy"), 1;
    game.send("Y\r");
    if (!game.waitForText("MAY THE GREATER FORCE DOMINATE!", 15000)) return fail(game, "no introduction"), 1;
    if (!game.waitFor([&] { return blankScreen(game); }, 5000)) return fail(game, "no blank screen"), 1;
    map.on = true;
    if (!game.waitFor([&] { return !map.on; }, 10000)) return fail(game, "the map was never complete"), 1;

    if (!game.waitFor([&] { return menuWaiting(game, 1); }, 10000)) return fail(game, "no first menu"), 1;
    std::string startYear = yearLabel(game);
    year.on = true;
    for (int p = 1; p <= kPlayers; ++p)
        if (!playTurn(game, p)) return 1;
    // The year's end: Enter at every report until player 1's next turn.
    for (int i = 0; i < 500; ++i) {
        game.waitFor([&] { return menuWaiting(game, 1) || game.screenHas("PRESS ENTER"); }, 30000);
        if (menuWaiting(game, 1)) break;
        game.send("\r");
        game.waitFor([&] { return !game.screenHas("PRESS ENTER") || menuWaiting(game, 1); }, 5000);
    }
    year.on = false;
    if (!menuWaiting(game, 1) || yearLabel(game) == startYear) return fail(game, "the year did not end"), 1;

    report("Terminal traffic: one full player map (26 planets)", map);
    report("Terminal traffic: one scripted year (4 players, a fleet each)", year);
    return 0;
}
