/*
 * Checks the list of the player's own fleets under way: its paging, total, beeps and the flashing
 * destinations. SummaryRun does the work in its constructor: it fills the fleet slots, queues the
 * Enter keys and runs the command, while a recorder keeps the screen at each wait. The tests then
 * only read those snapshots, where waits[0] is the first page and the last one carries the total.
 * Snapshot cells are indexed from 0 as [row - 1][column - 1], whereas textOf takes columns and
 * rows from 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "commands/commands.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using testing::textOf;

struct Fleet {
    int planet, owner, ships, eta;
};

// The order of the members matters: the recorder needs the console inside t, and waits refers to a
// list held by the recorder.
struct SummaryRun {
    testing::ScriptedGame t;
    testing::ScreenRecorder screens{t.con};
    std::vector<testing::Snapshot>& waits = screens.atWaits();  // the screen at each wait for Enter

    explicit SummaryRun(const std::vector<Fleet>& fleets) {
        GameState& s = t.s();
        testing::makeSimpleGalaxy(s, 2);
        // Fleets are appended in the order given, each taking the next slot of its destination,
        // with the first in slot 1. Fleets from kNotListed therefore come before the listed ones
        // at the same planet and must be passed over.
        for (const Fleet& f : fleets) {
            Planet& p = s.planet(f.planet);
            int k = ++p.fleetCount;
            p.fleetOwner[k] = static_cast<std::int16_t>(f.owner);
            p.fleetShips[k] = static_cast<std::int16_t>(f.ships);
            p.fleetEta[k] = static_cast<std::int16_t>(f.eta);
        }
        // Five are more than any test here uses; the longest list waits three times.
        for (int n = 0; n < 5; ++n) t.con.typeLine("");
        showCommandSummary(t.game);
    }

    // Each listed fleet gives one such tone, so the count should equal the number of entries. The
    // comparison adds 1 or 0.
    int beeps() const {
        int n = 0;
        for (const ToneRecord& r : t.con.tones()) n += r.hertz == 800 && r.lengthMs == 50;
        return n;
    }
};

// An entry is 29 characters wide as long as ships fit in four digits; a fifth digit widens it to
// 30.
std::string entry(char letter, int ships, int eta) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "DEST: %c  SHIPS: %4d  ETA: %2d", letter, ships, eta);
    return buffer;
}

const std::string kBlankRow(38, ' ');

// Fleets that are never listed: another player's, and slots without ships.
const std::vector<Fleet> kNotListed = {{5, 2, 70, 1}, {6, 1, 0, 2}, {1, 0, 33, 1}};

TEST(CommandSummary, NoFleetsShowsHeaderAndZeroTotal) {
    SummaryRun run(kNotListed);
    ASSERT_EQ(run.waits.size(), 1u);
    const Screen& screen = run.waits[0].cells;
    EXPECT_EQ(textOf(screen, 1, 1, 38), "        ──═COMMAND SUMMARY═──         ");
    EXPECT_EQ(screen[0][0].background(), kMagenta);
    for (int row = 3; row <= 17; ++row) EXPECT_EQ(textOf(screen, 1, row, 38), kBlankRow);
    // The five characters of the total start at column (38 - 5) / 2 = 16, so the text read from 15
    // has a blank at either end.
    EXPECT_EQ(textOf(screen, 15, 21, 7), " ─┤0├─ ");
    EXPECT_EQ(screen[20][15].foreground(), kWhite);
    EXPECT_EQ(textOf(screen, 11, 23, 15), "─═PRESS ENTER═─");
    EXPECT_TRUE(screen[22][10].blinking());
    EXPECT_EQ(run.beeps(), 0);
}

TEST(CommandSummary, FifteenFleetsFillOnePage) {
    std::vector<Fleet> fleets = kNotListed;
    // Own planet A first, then the computer's C; several to one destination.
    for (int k = 1; k <= 5; ++k) fleets.push_back({1, 1, k, k});
    for (int k = 6; k <= 15; ++k) fleets.push_back({3, 1, 100 * k, k});
    SummaryRun run(fleets);
    // A list that exactly fills rows 3 to 17 still ends in CONTINUES, and the total gets a page of
    // its own.
    ASSERT_EQ(run.waits.size(), 2u);

    const Screen& page = run.waits[0].cells;
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(textOf(page, 1, 2 + k, 29), entry('A', k, k));
    for (int k = 6; k <= 15; ++k) EXPECT_EQ(textOf(page, 1, 2 + k, 29), entry('C', 100 * k, k));
    EXPECT_EQ(page[2][0].foreground(), kDarkGrey);
    EXPECT_EQ(textOf(page, 1, 18, 38), kBlankRow);
    EXPECT_EQ(textOf(page, 11, 23, 15), "─══CONTINUES══─");
    EXPECT_TRUE(page[22][10].blinking());
    EXPECT_EQ(page[22][10].foreground(), kYellow);
    EXPECT_EQ(textOf(page, 1, 21, 38), kBlankRow);  // no total yet

    // The destinations flash: white on the player's colour for his own
    // planet, white on black for another.
    const Planet& a = run.t.s().planet(1);
    const Planet& c = run.t.s().planet(3);
    EXPECT_EQ(page[a.row - 1][a.column - 1].ch, 'A');
    EXPECT_EQ(page[a.row - 1][a.column - 1].foreground(), kWhite);
    EXPECT_EQ(page[a.row - 1][a.column - 1].background(), kBlue);
    EXPECT_EQ(page[c.row - 1][c.column - 1].ch, 'C');
    EXPECT_EQ(page[c.row - 1][c.column - 1].foreground(), kWhite);
    EXPECT_EQ(page[c.row - 1][c.column - 1].background(), kBlack);

    // After Enter the total stands over an empty list: 15 + 10500 = 10515,
    // 9 characters wide at column (38 - 9) / 2 = 14.
    const Screen& end = run.waits[1].cells;
    for (int row = 3; row <= 17; ++row) EXPECT_EQ(textOf(end, 1, row, 38), kBlankRow);
    EXPECT_EQ(textOf(end, 1, 21, 38), std::string(13, ' ') + "─┤10515├─" + std::string(16, ' '));
    EXPECT_EQ(textOf(end, 11, 23, 15), "─═PRESS ENTER═─");
    EXPECT_EQ(run.beeps(), 15);
}

TEST(CommandSummary, ThirtyOneFleetsTakeThreePages) {
    std::vector<Fleet> fleets = kNotListed;
    long long total = 0;
    for (int k = 1; k <= 31; ++k) {
        // 1 + ... + 30 = 465, and 465 + 32767 = 33232, above the signed 16-bit limit of 32767.
        int ships = k == 31 ? 32767 : k;  // the total passes 16 bits
        // Fleets 10, 20 and 30 get ETA 0 and must still be listed. The destination changes from D
        // to Z after fleet 20, in the middle of the second page.
        fleets.push_back({k <= 20 ? 4 : 26, 1, ships, k % 10});
        total += ships;
    }
    SummaryRun run(fleets);
    // Fifteen, fifteen and one: the last page has room left, so the total stands below its single
    // entry.
    ASSERT_EQ(run.waits.size(), 3u);
    EXPECT_EQ(textOf(run.waits[0].cells, 1, 17, 29), entry('D', 15, 5));
    EXPECT_EQ(textOf(run.waits[0].cells, 11, 23, 15), "─══CONTINUES══─");
    EXPECT_EQ(textOf(run.waits[1].cells, 1, 3, 29), entry('D', 16, 6));
    EXPECT_EQ(textOf(run.waits[1].cells, 1, 7, 29), entry('D', 20, 0));
    EXPECT_EQ(textOf(run.waits[1].cells, 1, 8, 29), entry('Z', 21, 1));
    EXPECT_EQ(textOf(run.waits[1].cells, 1, 17, 29), entry('Z', 30, 0));
    EXPECT_EQ(textOf(run.waits[1].cells, 11, 23, 15), "─══CONTINUES══─");

    const Screen& last = run.waits[2].cells;
    // Read 30 wide because the five-digit number pushes the ETA one column to the right.
    EXPECT_EQ(textOf(last, 1, 3, 30), entry('Z', 32767, 1));
    for (int row = 4; row <= 17; ++row) EXPECT_EQ(textOf(last, 1, row, 38), kBlankRow);
    std::string totalText = "─┤" + std::to_string(total) + "├─";
    ASSERT_EQ(total, 33232);
    // 9 characters wide: column (38 - 9) / 2 = 14.
    EXPECT_EQ(textOf(last, 14, 21, 9), totalText);
    EXPECT_EQ(textOf(last, 13, 21, 1), " ");
    EXPECT_EQ(textOf(last, 11, 23, 15), "─═PRESS ENTER═─");
    EXPECT_EQ(run.beeps(), 31);
}

}  // namespace
}  // namespace nebula
