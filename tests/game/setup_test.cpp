/*
 * Runs the questions of a new game from typed answers and a fixed list of random draws, then
 * checks the resulting state and what the screen showed on the way. A run queues its draws and all
 * of its answers first, calls newGameSetup, and looks only afterwards at the recorded frames. The
 * headless console's clock stamps frames and tones, so pauses are compared to the millisecond. The
 * index of the first frame after the last wait for a key divides the questions from the closing
 * screens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/headless_device.h"
#include "game/new_game.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

// Members are built in the order written, and that order matters: the recorder and the game are
// made from members above them. The console's callback keeps `this`, so a run must stay where it
// was built and not be copied or moved.
struct SetupRun {
    HeadlessConsole con;
    // The screen, with the clock, each time the game shows it: at every
    // pause and every key read.
    testing::ScreenRecorder screens{con};
    std::vector<testing::Snapshot>& frames = screens.atPresents();
    // Set at each wait to the number of frames so far. After the last answer it is therefore the
    // index of the first closing frame, and the frame before it still shows the question being
    // answered.
    std::size_t framesAtLastKey = 0;
    ScriptedRandom rng;
    testing::TestSaves saves;
    Game game{con, rng, saves};
    // Draws: opponent name row, rank row, taunt row, start century; then
    // the galaxy from a seed.
    explicit SetupRun(std::vector<int> draws) : rng(std::move(draws), 9) {
        // With a factor of 0 the title sequence plays no tones; the closing test reads the tones,
        // so sound is on here.
        game.state.soundFactor = 1;
        con.onWait = [this] { framesAtLastKey = frames.size(); };
    }
    void type(std::initializer_list<const char*> lines) {
        for (const char* line : lines) con.typeLine(line);
    }
    // The first frame in which `row` begins with `text`.
    const testing::Snapshot* firstWith(int row, const std::string& text) const {
        // The pointer leads into the recorder's vector and may dangle once more frames are added,
        // so ask only when the setup is over. Null means that no frame had the text, hence the
        // ASSERTs before each use.
        for (const testing::Snapshot& f : frames)
            if (f.rows[row].starts_with(text)) return &f;
        return nullptr;
    }
};

TEST(NewGameSetup, AsksEveryQuestionUntilAnsweredInRange) {
    SetupRun run({6, 4, 6, 3});  // MORON, ADMIRAL, "DIE.", 2300
    // 0, 5 and abc are refused as player counts, 49 and 501 as years, 151 as the minimum; each
    // refusal uses up one typed line and the question comes again on the next row. The 19 letters
    // of the first name are cut to 15, the 26 of the second rank to 25, and an empty name is taken
    // as it is.
    run.type({"0", "5", "abc", "2", "ABCDEFGHIJKLMNOPQRS", "CAPTAIN", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "49",
              "501", "50", "151", "-5", "Y"});
    newGameSetup(run.game);

    const GameState& s = run.game.state;
    EXPECT_EQ(s.humanCount, 2);
    EXPECT_EQ(s.player(1).name.str(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(s.player(1).rank.str(), "CAPTAIN");
    EXPECT_EQ(s.player(2).name.length, 0);
    EXPECT_EQ(s.player(2).rank.str(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(s.player(0).name.str(), "MORON");
    EXPECT_EQ(s.player(0).rank.str(), "ADMIRAL");
    // The century draw of 3 gives 2000 + 3 * 100 = 2300, and the 50 years answered make 2350 the
    // final year.
    EXPECT_EQ(s.year, 2300);
    EXPECT_EQ(s.finalYear, 2350);
    EXPECT_EQ(s.yearsElapsed, 0);
    EXPECT_EQ(s.minimumProduction, -5);
    EXPECT_EQ(s.planet(1).owner, 1);
    EXPECT_EQ(s.planet(2).owner, 2);

    // When the last answer stands in row 22 the earlier questions are still on the screen, so this
    // one frame holds the whole dialogue, refused answers included.
    const auto* asked = run.firstWith(22, "LOWEST TOTAL PRODUCTION (<=150): -5");
    ASSERT_NE(asked, nullptr);
    const std::vector<std::string> rows = {
        "NEBULA DOMINATION--V4.10---",
        "",  // the rule, checked below
        "",
        "NUMBER OF HUMAN PLAYERS: 0",
        "NUMBER OF HUMAN PLAYERS: 5",
        "NUMBER OF HUMAN PLAYERS: abc",
        "NUMBER OF HUMAN PLAYERS: 2",
        "NAME OF PLAYER 1: ABCDEFGHIJKLMNO",
        "RANK OF PLAYER 1: CAPTAIN",
        "NAME OF PLAYER 2: ",
        "RANK OF PLAYER 2: ABCDEFGHIJKLMNOPQRSTUVWXY",
        "",
        "",
        "THIS IS YOUR OPPONENT, ADMIRAL MORON SPEAKING...",
        "I HAVE ONLY ONE THING TO SAY TO YOU...",
        "DIE.",
        "",
        "HOW MANY YEARS? (50-500): 49",
        "HOW MANY YEARS? (50-500): 501",
        "HOW MANY YEARS? (50-500): 50",
        "LOWEST TOTAL PRODUCTION (<=150): 151",
        "LOWEST TOTAL PRODUCTION (<=150): -5",
    };
    for (int row = 1; row <= static_cast<int>(rows.size()); ++row) {
        // The padding below counts bytes, which equal columns only for ASCII. The rule's character
        // takes three bytes in UTF-8, so row 2 is compared on its own further down.
        if (row == 2) continue;
        std::string shown = asked->rows[row];
        const std::string& want = rows[static_cast<std::size_t>(row - 1)];
        if (row == 1) {
            EXPECT_TRUE(shown.starts_with(want)) << shown;
        } else {
            EXPECT_EQ(shown, want + std::string(80 - want.size(), ' ')) << "row " << row;
        }
    }
    std::string rule;
    for (int i = 0; i < 77; ++i) rule += "─";
    EXPECT_EQ(asked->rows[2], rule + "   ");
    auto cell = [&](int col, int row) {
        return asked->cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
    };
    for (int row : {1, 2}) {
        EXPECT_NE(cell(77, row).ch, ' ') << "the banner fills 77 columns";
        EXPECT_EQ(cell(78, row).ch, ' ');
        for (int col = 1; col <= 77; ++col) {
            ASSERT_EQ(cell(col, row).foreground(), kWhite) << col;
            ASSERT_EQ(cell(col, row).background(), kBlue) << col;
        }
    }
    for (auto [row, colour] : std::vector<std::pair<int, Colour>>{
             {4, kGreen}, {8, kGreen}, {14, kBrown}, {16, kBrown}, {18, kGreen}, {22, kGreen}}) {
        EXPECT_EQ(cell(1, row).foreground(), colour) << row;
        EXPECT_EQ(cell(1, row).background(), kBlack) << row;
    }

    // The opponent speaks, with pauses of 1.5 s, 2 s and 1 s.
    const auto* speaks = run.firstWith(14, "THIS IS YOUR OPPONENT");
    // Each frame found is the first to show its line, so the difference between two of their times
    // is the pause between the lines.
    const auto* oneThing = run.firstWith(15, "I HAVE ONLY");
    const auto* taunt = run.firstWith(16, "DIE.");
    const auto* years = run.firstWith(18, "HOW MANY YEARS");
    ASSERT_TRUE(speaks && oneThing && taunt && years);
    EXPECT_EQ(oneThing->at - speaks->at, 1500);
    EXPECT_EQ(taunt->at - oneThing->at, 2000);
    EXPECT_EQ(years->at - taunt->at, 1000);
}

// What the screen shows from the kept galaxy on: at each change, the time
// since the answer, and row 12's first written column, its colour and text.
std::vector<std::string> closingScreens(const SetupRun& run, long long keptAt) {
    std::vector<std::string> seen;
    std::string last;
    for (std::size_t k = run.framesAtLastKey; k < run.frames.size(); ++k) {
        const auto& f = run.frames[k];
        std::string row = f.rows[12];
        // Only one-byte spaces come before it, so this byte offset is also the cell's index from
        // 0; the entry gives the column from 1. `rows` is counted from 1 but `cells` from 0, hence
        // 12 and 11 for the same row.
        std::size_t first = row.find_first_not_of(' ');
        std::string entry = "blank";
        if (first != std::string::npos) {
            row.erase(row.find_last_not_of(' ') + 1);
            entry = std::to_string(first + 1) + " " + std::to_string(f.cells[11][first].foreground()) + " " +
                    row.substr(first);
        }
        // `last` starts empty and no entry is empty, so the first frame is always noted. After
        // that, a run of frames with the same row 12 becomes one entry with its earliest time.
        if (entry != last) seen.push_back(std::to_string(f.at - keptAt) + " " + entry);
        last = entry;
    }
    return seen;
}

// One entry of closingScreens: text shown from `column` in `colour`.
std::string shownAt(long long ms, int column, Colour colour, const std::string& text) {
    // Must keep the format built in closingScreens, column from 1 and colour as a number, since
    // the two are compared as strings.
    return std::to_string(ms) + " " + std::to_string(column) + " " + std::to_string(colour) + " " + text;
}

TEST(NewGameSetup, ClosesWithTheYearAndTheBattleCry) {
    SetupRun run({0, 0, 0, 9});  // BADGUY, ENSIGN, the first taunt, 2900
    run.type({"1", "ANN", "PILOT", "500", "0", "Y"});
    newGameSetup(run.game);
    EXPECT_EQ(run.game.state.year, 2900);
    EXPECT_EQ(run.game.state.finalYear, 3400);
    EXPECT_EQ(run.game.state.player(0).name.str(), "BADGUY");

    // The last frame before the final key was read, so the times below count from the Y that keeps
    // the galaxy.
    const long long keptAt = run.frames[run.framesAtLastKey - 1].at;
    // The first text waits for the two tones, 120 + 600 = 720 ms. It stays 1500 ms, until 2220,
    // and a blank second follows before the next. The battle cry stays white for 1500 ms, then
    // darkens in steps of 200 ms until it is gone at 7820.
    const std::vector<std::string> expected = {
        "0 blank",
        shownAt(720, 27, kLightGreen, "IT IS THE YEAR 2900 A.D..."),
        "2220 blank",
        shownAt(3220, 19, kLightGrey, "FINE, SO IMAGINE IT'S THE YEAR 2900 A.D..."),
        "4720 blank",
        shownAt(5720, 25, kWhite, "MAY THE GREATER FORCE DOMINATE!"),
        shownAt(7220, 25, kCyan, "MAY THE GREATER FORCE DOMINATE!"),
        shownAt(7420, 25, kLightBlue, "MAY THE GREATER FORCE DOMINATE!"),
        shownAt(7620, 25, kBlue, "MAY THE GREATER FORCE DOMINATE!"),
        "7820 blank",
    };
    EXPECT_EQ(closingScreens(run, keptAt), expected);
    // The blank screen is held for 2 s after the last entry, 7820 + 2000, before the setup
    // returns.
    EXPECT_EQ(run.con.now() - keptAt, 9820);

    const auto* imagine = run.firstWith(12, std::string(18, ' ') + "FINE");
    ASSERT_NE(imagine, nullptr);
    // FINE starts in column 19 and IMAGINE nine characters later, at offset 27. Row 13 underlines
    // just those seven columns: 27 + 7 + 46 = 80.
    EXPECT_EQ(imagine->rows[12].substr(27, 7), "IMAGINE");
    EXPECT_EQ(imagine->rows[13], std::string(27, ' ') + "───────" + std::string(46, ' '));

    const auto& tones = run.con.tones();
    ASSERT_GE(tones.size(), 2u);
    EXPECT_EQ(tones[tones.size() - 2].hertz, 500);
    EXPECT_EQ(tones[tones.size() - 2].lengthMs, 120);
    EXPECT_EQ(tones.back().hertz, 1000);
    EXPECT_EQ(tones.back().lengthMs, 600);
    EXPECT_EQ(tones.back().startMs, keptAt + 120);

    // Left black and cleared, writing in black.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.con.rowText(row), std::string(80, ' '));
    EXPECT_EQ(run.con.attribute() & (attribute::kForeground | attribute::kBackground),
              attribute::of(kBlack, kBlack));
}

TEST(NewGameSetup, ExtremeAnswersAreTaken) {
    struct Case {
        const char* players;
        const char* years;
        const char* minimum;
        int humans;
        int finalYear;
        int minimumProduction;
    };
    // -40000 lies below the 16-bit range and is taken as its lowest value, -32768. The years try
    // both ends of 50 to 500, which from 2300 give 2350 and 2800.
    for (const Case& c : {Case{"4", "50", "-40000", 4, 2350, -32768}, Case{"1", "500", "0", 1, 2800, 0}}) {
        SetupRun run({1, 1, 14, 3});
        run.con.typeLine(c.players);
        for (int p = 1; p <= c.humans; ++p) run.type({"P", "R"});
        run.type({c.years, c.minimum, "Y"});
        newGameSetup(run.game);
        EXPECT_EQ(run.game.state.humanCount, c.humans);
        EXPECT_EQ(run.game.state.finalYear, c.finalYear);
        EXPECT_EQ(run.game.state.minimumProduction, c.minimumProduction);
        EXPECT_EQ(run.con.keysLeft(), 0u) << "each answer taken at once";
    }
}

TEST(NewGameSetup, AMinimumOf150IsTakenAtOnce) {
    SetupRun run({1, 1, 14, 3});
    run.type({"1", "P", "R", "50", "150"});
    // The galaxy search then runs out of typed answers, wherever it stops.
    EXPECT_THROW(newGameSetup(run.game), InputClosed);
    EXPECT_EQ(run.game.state.minimumProduction, 150);
    // The exception alone proves little: had 150 been refused, the repeated question would have
    // run out of input too. This frame tells the two apart.
    const auto* thinking = run.firstWith(1, "THINKING...");
    ASSERT_NE(thinking, nullptr) << "the search began without asking again";
}

}  // namespace
}  // namespace nebula
