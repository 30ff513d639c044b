/*
 * Feeds typed lines to sendFleet and checks what the command leaves behind: the order in the
 * target planet's fleet slots, the ship counts of the source, the screen, the tones and the clock.
 * SendFixture supplies a two-player galaxy, counts the prompts and keeps a screen for each pause.
 * The answers have to be queued with type() before the command runs, because it reads them in the
 * order source, target, ships.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

using testing::trimmed;

// Members are initialised in declaration order, before the constructor body runs. The console
// therefore stands above the recorder that takes it, the recorder above the reference into it, and
// the console, random source and saves above the game built from them.
struct SendFixture {
    SendFixture() {
        game.state.soundFactor = 1;
        testing::makeSimpleGalaxy(game.state, 2);
        game.state.planet(1).column = 41;  // A
        game.state.planet(1).row = 2;
        game.state.planet(10).column = 47;  // J: dx 6, dy 4, 3 years from A
        game.state.planet(10).row = 6;
        game.state.planet(5).owner = kDestroyed;  // E
        // A prompt is recognised by where the cursor stands when the console waits. On row 22 the
        // prompt text with its last blank takes 22 columns, so input begins in column 23. If a
        // prompt moves or its wording changes length, these positions have to follow.
        con.onWait = [this] {
            if (con.cursorRow() == 20 && con.cursorColumn() == 19) ++sourcePrompts;
            if (con.cursorRow() == 21 && con.cursorColumn() == 19) ++targetPrompts;
            if (con.cursorRow() == 22 && con.cursorColumn() == 23) ++shipsPrompts;
        };
    }
    void type(std::initializer_list<const char*> lines) {
        for (const char* line : lines) con.typeLine(line);
    }
    // Text and background are checked separately, because a red row of spaces would also trim to
    // nothing. The ASSERT ends only this helper at the first wrong cell; the calling test goes on.
    void expectBoxClosed() {
        for (int row = 19; row <= 24; ++row) {
            EXPECT_EQ(trimmed(con.text(1, row, 38)), "") << "row " << row;
            for (int column = 1; column <= 38; ++column) {
                ASSERT_EQ(con.cell(column, row).background(), kBlack) << "(" << column << ", " << row << ")";
            }
        }
    }
    GameState& s() { return game.state; }

    HeadlessConsole con;
    // The screen at every pause: row 23 holds the messages.
    testing::ScreenRecorder screens{con};
    std::vector<testing::Snapshot>& pauses = screens.atPauses();
    // n counts from 0 and has to be below pauses.size(); the index is not checked.
    std::string row23AtPause(std::size_t n) const { return trimmed(pauses[n].text(1, 23, 38)); }
    ScriptedRandom rng;
    testing::TestSaves saves;
    Game game{con, rng, saves};
    int sourcePrompts = 0, targetPrompts = 0, shipsPrompts = 0;
};

TEST(SendFleet, OrderTakesTheNextSlotAndTheShipsLeaveAtOnce) {
    SendFixture f;
    Planet& j = f.s().planet(10);
    // Two fleets already fill slots 1 and 2, so with fleetCount at 2 the new order belongs in slot
    // 3. Slots count from 1.
    j.fleetOwner[1] = kComputer;
    j.fleetShips[1] = 8;
    j.fleetEta[1] = 2;
    j.fleetOwner[2] = 2;
    j.fleetShips[2] = 9;
    j.fleetEta[2] = 1;
    j.fleetCount = 2;
    j.fleetShips[3] = 77;  // stale, above the count
    f.type({"A", "J", "30"});
    Screen firstPrompt{};
    std::string shipsRow;
    // The fixture's hook is copied and called first: replacing it outright would leave the
    // counters at zero, and the conditions below need them already raised for the current wait.
    auto counting = f.con.onWait;
    f.con.onWait = [&] {
        counting();
        if (f.sourcePrompts == 1 && f.targetPrompts == 0) firstPrompt = f.con.cells();
        if (f.shipsPrompts == 1 && shipsRow.empty()) shipsRow = f.con.text(1, 22, 27);
    };

    sendFleet(f.game);

    // The red box and the prompt, yellow on red.
    for (int row = 19; row <= 24; ++row) {
        for (int column = 1; column <= 38; ++column) {
            ASSERT_EQ(firstPrompt[row - 1][column - 1].background(), kRed)
                << "(" << column << ", " << row << ")";
        }
    }
    EXPECT_EQ(firstPrompt[19][0].ch, 'S');
    EXPECT_EQ(firstPrompt[19][0].foreground(), kYellow);
    EXPECT_EQ(shipsRow, "SHIPS (ENTER=ABORT) :      ");

    EXPECT_EQ(j.fleetCount, 3);
    EXPECT_EQ(j.fleetOwner[3], 1);
    // The stale 77 is overwritten; adding to it would give 107.
    EXPECT_EQ(j.fleetShips[3], 30);
    EXPECT_EQ(j.fleetEta[3], 3);
    EXPECT_EQ(j.fleetShips[1], 8);
    EXPECT_EQ(j.fleetShips[2], 9);
    // 100 - 30 = 70 in both counts, while shipsShown keeps the 100 from before the order.
    EXPECT_EQ(f.s().planet(1).shipsAvailable, 70);
    EXPECT_EQ(f.s().planet(1).ships, 70);
    EXPECT_EQ(f.s().shipsShown[1], 100);
    EXPECT_EQ(f.s().fromPlanet, 1);
    EXPECT_EQ(f.s().toPlanet, 10);
    EXPECT_TRUE(f.con.tones().empty());
    EXPECT_EQ(f.con.now(), 0);
    EXPECT_TRUE(f.rng.requests().empty());
    f.expectBoxClosed();
}

TEST(SendFleet, BadAnswersAskAgain) {
    SendFixture f;
    // Source: lower case, another human's, the computer's, Enter, a sign.
    // Target: lower case, a nova, Enter; then the source itself.
    // Ships: negatives, also beyond 16 bits; then every ship there is.
    f.type({"a", "B", "C", "", "#", "A", "a", "E", "", "A", "-5", "-40000", "100"});

    sendFleet(f.game);

    // The 13 lines split into six answers for the source, four for the target and three for the
    // ships; the last of each group is the one accepted.
    EXPECT_EQ(f.con.keysLeft(), 0u);
    EXPECT_EQ(f.sourcePrompts, 6);
    EXPECT_EQ(f.targetPrompts, 4);
    EXPECT_EQ(f.shipsPrompts, 3);
    const Planet& a = f.s().planet(1);
    // The order from A to A lands in A's own slot 1 with no years to go, and its ships leave both
    // counts all the same.
    EXPECT_EQ(a.fleetCount, 1);
    EXPECT_EQ(a.fleetOwner[1], 1);
    EXPECT_EQ(a.fleetShips[1], 100);
    EXPECT_EQ(a.fleetEta[1], 0);
    EXPECT_EQ(a.shipsAvailable, 0);
    EXPECT_EQ(a.ships, 0);
    // An error message would have moved the clock. -40000 cut to 16 bits would be 25536, more than
    // the 100 ships on A, and would have brought one up.
    EXPECT_EQ(f.con.now(), 0);
}

TEST(SendFleet, TheShipsLine) {
    struct Case {
        const char* line;
        int sent;  // 0: the command is left without an order
    };
    // Blanks around the number and a plus sign are accepted. Other characters after the digits
    // void the whole line, so 12abc is not read as 12.
    const Case cases[] = {
        {"0", 0}, {"", 0},  {"abc", 0},     {"12abc", 0}, {"1 2", 0},
        {"-", 0}, {"7", 7}, {"  12  ", 12}, {"+9", 9},
    };
    for (const Case& c : cases) {
        SendFixture f;
        f.type({"A", "J", c.line});
        sendFleet(f.game);
        EXPECT_EQ(f.con.keysLeft(), 0u) << c.line;
        EXPECT_EQ(f.s().planet(10).fleetCount, c.sent > 0 ? 1 : 0) << c.line;
        EXPECT_EQ(f.s().planet(10).fleetShips[1], c.sent) << c.line;
        EXPECT_EQ(f.s().planet(1).shipsAvailable, 100 - c.sent) << c.line;
        EXPECT_EQ(f.con.now(), 0) << c.line;
        EXPECT_TRUE(f.con.tones().empty()) << c.line;
        f.expectBoxClosed();
    }
}

TEST(SendFleet, ChecksAndTheirMessages) {
    const std::string notEnough = "NOT ENOUGH SHIPS!";
    const std::string tooMany = "TOO MANY ORDERS TO PLANET!";
    struct Case {
        const char* what;
        int available;
        int targetSlots;
        const char* ships;
        std::vector<std::string> messages;
    };
    // Both checks run even if the first one fails. 40000 cut to 16 bits would be -25536 and pass
    // an upper limit, so the comparison needs the full number.
    const Case cases[] = {
        {"all there is, 49 slots in use", 5, 49, "5", {}},
        {"one ship too many", 5, 0, "6", {notEnough}},
        {"all 50 slots in use", 5, 50, "5", {tooMany}},
        {"both, in order", 5, 50, "6", {notEnough, tooMany}},
        {"beyond 16 bits", kMaxShips, 0, "40000", {notEnough}},
        {"far beyond 16 bits", kMaxShips, 0, "99999999999999999999999", {notEnough}},
    };
    for (const Case& c : cases) {
        SendFixture f;
        Planet& a = f.s().planet(1);
        Planet& j = f.s().planet(10);
        a.ships = a.shipsAvailable = static_cast<std::int16_t>(c.available);
        for (int k = 1; k <= c.targetSlots; ++k) {
            j.fleetOwner[k] = 2;
            j.fleetShips[k] = 1;
            j.fleetEta[k] = 4;
        }
        j.fleetCount = static_cast<std::int16_t>(c.targetSlots);
        f.type({"A", "J", c.ships});

        sendFleet(f.game);

        std::vector<std::string> shown;
        const auto& tones = f.con.tones();
        ASSERT_EQ(tones.size(), c.messages.size()) << c.what;
        // Each message brings two pauses, 50 ms for the tone and 1000 ms after it, so message m
        // owns snapshots 2m and 2m + 1.
        ASSERT_EQ(f.pauses.size(), 2 * c.messages.size()) << c.what;
        for (std::size_t m = 0; m < c.messages.size(); ++m) {
            // The tone plays while the message stands, then one second more.
            EXPECT_EQ(f.row23AtPause(2 * m), c.messages[m]) << c.what;
            EXPECT_EQ(f.row23AtPause(2 * m + 1), c.messages[m]) << c.what;
            // Blinking white on red.
            EXPECT_EQ(f.pauses[2 * m].cell(1, 23).attr, attribute::of(kWhite, kRed) | attribute::kBlink)
                << c.what;
            EXPECT_EQ(tones[m].hertz, 100) << c.what;
            EXPECT_EQ(tones[m].lengthMs, 50) << c.what;
            EXPECT_EQ(tones[m].startMs, 1050 * static_cast<long long>(m)) << c.what;
        }
        EXPECT_EQ(f.con.now(), 1050 * static_cast<long long>(c.messages.size())) << c.what;
        if (c.messages.empty()) {
            // The last slot is still usable: 49 + 1 = 50.
            EXPECT_EQ(j.fleetCount, c.targetSlots + 1) << c.what;
            EXPECT_EQ(a.shipsAvailable, 0) << c.what;
        } else {
            EXPECT_EQ(j.fleetCount, c.targetSlots) << c.what;
            EXPECT_EQ(a.shipsAvailable, c.available) << c.what;
            EXPECT_EQ(a.ships, c.available) << c.what;
        }
        f.expectBoxClosed();
    }
}

TEST(SendFleet, SoundOffKeepsThePause) {
    SendFixture f;
    f.s().soundFactor = 0;
    f.type({"A", "J", "101"});
    sendFleet(f.game);
    EXPECT_TRUE(f.con.tones().empty());
    // The 50 + 1000 ms pass without a tone too, so the message stays readable for as long.
    EXPECT_EQ(f.con.now(), 1050);
    EXPECT_EQ(f.row23AtPause(0), "NOT ENOUGH SHIPS!");
}

TEST(SendFleet, PlayerWithoutPlanetsLeavesWithEnter) {
    SendFixture f;
    // Player 1 now owns nothing. Only in that state does Enter at the source prompt leave the
    // command; with a planet left he is asked again, as in BadAnswersAskAgain.
    f.s().planet(1).owner = 2;
    f.type({"A", "J", ""});  // only Enter alone leaves
    sendFleet(f.game);
    EXPECT_EQ(f.sourcePrompts, 3);
    EXPECT_EQ(f.targetPrompts, 0);
    EXPECT_EQ(f.con.keysLeft(), 0u);
    EXPECT_EQ(f.s().planet(10).fleetCount, 0);
    f.expectBoxClosed();
}

}  // namespace
}  // namespace nebula
