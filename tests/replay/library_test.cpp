// The library of recorded games: a start that never reaches a game leaves
// the games as they were, the cap removes only the oldest and never a game
// being played, and the list tells each game.
#include "replay/library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "replay/session_game.h"
#include "support/binary_run.h"
#include "support/screen.h"
#include "support/temp_folder.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using testing::Ending;
using testing::TempFolder;

// A folder that does not exist counts as empty, so a test can ask before any game has made it.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Offsets count from 2027-01-15 08:00 UTC, so `at(60)` is 08:01, the time the list test expects.
std::chrono::system_clock::time_point at(int second) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + second));
}

// The end of every read: F10 at the command menu, Enter anywhere else,
// until `keys` have been given.
void endTurns(HeadlessDevice& dev, int keys) {
    // `given` lives in the lambda itself, hence `mutable`. Returning nothing closes the input,
    // which ends the session with `inputClosed`. The device is held by reference and must outlive
    // its use.
    dev.keySource = [&dev, keys, given = 0]() mutable -> std::optional<KeyPress> {
        if (++given > keys) return std::nullopt;
        if (testing::atCommandMenu(dev)) return KeyPress{scan::kF10, true};
        return KeyPress{kEnter, false};
    };
}

TEST(Library, StartsThatEndBeforeAGameBeginsLeaveTheGamesAsTheyWere) {
    TempFolder root("nebula-library-starts");
    const fs::path state = root.path() / "state";
    const SessionOptions options = testing::libraryOptions(state, root.path() / "saves");
    {
        HeadlessDevice dev;
        testing::typeSetup(dev, {"ALICE"}, 50);
        // Twelve keys carry the game past its setup but not to its end, which leaves one real game
        // as the state that later starts must not touch.
        endTurns(dev, 12);
        EXPECT_EQ(testing::playSession(options, dev), Ending::inputClosed);
    }
    const std::set<std::string> games = namesIn(state / "games");
    ASSERT_EQ(games.size(), 1u);
    const fs::path game = state / "games" / *games.begin();
    const std::string bytes = testing::readText(game);
    EXPECT_NE(bytes.find("\n# game year="), std::string::npos) << bytes;
    // Reading through `last-game` gives the same bytes because it is a link to the game and not a
    // second copy.
    EXPECT_EQ(testing::readText(state / "last-game"), bytes);

    // Each start types its lines and then runs out of input at the question named. An empty line
    // is just Enter. The title is left twice in a row, to show that repeated starts do not pile up
    // either.
    struct Start {
        const char* what;
        std::vector<std::string> lines;
    } starts[] = {
        {"quit at the title", {}},
        {"quit at the title again", {}},
        {"quit at the load question", {""}},
        {"quit at the load's name", {"", "Y"}},
        {"quit at the number of players", {"", "N"}},
    };
    for (const Start& s : starts) {
        HeadlessDevice dev;
        for (const std::string& line : s.lines) dev.typeLine(line);
        EXPECT_EQ(testing::playSession(options, dev), Ending::inputClosed) << s.what;
        EXPECT_EQ(namesIn(state / "games"), games) << s.what;
        EXPECT_EQ(testing::readText(game), bytes) << s.what;
        // The target is relative to the state folder, so the link still holds when that folder is
        // moved as a whole.
        EXPECT_EQ(fs::read_symlink(state / "last-game"), fs::path("games") / game.filename()) << s.what;
    }
    // No `previous-game` link and no temporary file may be left behind by a start that came to
    // nothing.
    EXPECT_EQ(namesIn(state), (std::set<std::string>{"games", "last-game"}));

    // The first answer of a new game's setup begins it: a file of its own.
    HeadlessDevice dev;
    // Enter passes the title, N declines the load, and 1 answers the number of players, the point
    // at which the new file appears.
    for (const char* line : {"", "N", "1"}) dev.typeLine(line);
    EXPECT_EQ(testing::playSession(options, dev), Ending::inputClosed);
    EXPECT_EQ(namesIn(state / "games").size(), 2u);
    EXPECT_EQ(testing::readText(state / "previous-game"), bytes);
    EXPECT_EQ(testing::readText(game), bytes);
}

TEST(Library, TheCapRemovesOnlyTheOldestAndNeverAGameBeingPlayed) {
    TempFolder root("nebula-library-cap");
    const fs::path state = root.path() / "state";
    const fs::path games = state / "games";
    fs::create_directories(games);
    std::vector<std::string> names;
    // One minute apart and in rising order, so `names[0]` is the oldest game.
    for (int i = 0; i < 6; ++i) {
        names.push_back(gameFileName(at(i * 60)));
        std::ofstream(games / names.back()) << "game " << i;
    }
    // Not games of the library: left alone whatever their age.
    std::ofstream(games / "notes.txt") << "mine";
    // It begins like the name of a very old game; the ending alone keeps it out of the count and
    // out of reach.
    std::ofstream(games / "2000-01-01-000000.000.rec.bak") << "mine";
    // The oldest is still being played somewhere.
    int held = ::open((games / names[0]).c_str(), O_RDONLY);
    // The lock marks a game as being played. It belongs to this open descriptor, so another open
    // of the same file is refused it even within this process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    GameFile newest = startGameFile(state, at(1000), 3);
    ASSERT_GE(newest.file.fd, 0);
    ::close(newest.file.fd);
    // Seven games at a cap of three put the four oldest up for removal. The locked first one is
    // passed over and `names[4]` does not go in its place, so four remain.
    EXPECT_EQ(namesIn(games),
              (std::set<std::string>{names[0], names[4], names[5], newest.path.filename().string(),
                                     "notes.txt", "2000-01-01-000000.000.rec.bak"}));
    EXPECT_EQ(testing::readText(games / names[4]), "game 4");

    // Once its game is over, it goes too; the cap counts only the games.
    ::close(held);
    GameFile next = startGameFile(state, at(2000), 3);
    ASSERT_GE(next.file.fd, 0);
    // Five games now, none of the older ones locked: `names[0]` and `names[4]` go, and exactly
    // three remain.
    EXPECT_EQ(namesIn(games),
              (std::set<std::string>{names[5], newest.path.filename().string(), next.path.filename().string(),
                                     "notes.txt", "2000-01-01-000000.000.rec.bak"}));
    // The game being written is held while it is played: a cap of one
    // from another game does not remove it.
    int dir = ::open(games.c_str(), O_RDONLY | O_DIRECTORY);
    // The result is the number of files removed: of the three games left, `names[5]` and `newest`
    // go.
    EXPECT_EQ(pruneGames(dir, 1), 2);
    ::close(dir);
    ::close(next.file.fd);
    EXPECT_TRUE(fs::exists(next.path));

    // A null pointer means the setting was not given, which is different from a bad value: that
    // yields no number at all, so the caller can complain.
    EXPECT_EQ(parseGamesKept(nullptr), kDefaultGamesKept);
    EXPECT_GE(kDefaultGamesKept, 100);
    EXPECT_EQ(parseGamesKept("250"), 250);
    // The list covers zero, a negative, a word, trailing letters and a number too large for an
    // int.
    for (const char* bad : {"0", "-3", "ten", "12x", "99999999999"}) EXPECT_FALSE(parseGamesKept(bad)) << bad;
}

TEST(Library, TheListTellsWhenWhoHowLongAndHowEachGameEnded) {
    TempFolder root("nebula-library-list");
    const fs::path state = root.path() / "state";
    const fs::path games = state / "games";
    fs::create_directories(games);
    const std::string header = "NEBULA-DOMINATION-RECORDING 1 seed=7 game=4.10\n";
    // The minute sets the file name and with it the place in the list, so later calls with higher
    // minutes make newer games.
    auto write = [&](int minute, const std::string& body) {
        fs::path path = games / gameFileName(at(minute * 60));
        std::ofstream(path) << header << body;
        return path;
    };
    // The years played are counted from the `year` lines, 2800 and 2801, which makes two; the year
    // in the end line is 2802 and does not add one.
    const fs::path won = write(1,
                               "# game year=2800 final=2850 player=ALICE player=BOB%20B\n"
                               "10 year 2800 00000000000000aa\n20 year 2801 00000000000000bb\n"
                               "# end won year=2802\n30 type %0D\n");
    const fs::path quit = write(2,
                                "# game year=2300 final=2400 player=CAROL\n5 year 2300 0000000000000001\n"
                                "9 key ALT-Q\n9 type %0D\n# end quit year=2301\n");
    // It has a `# game` line but no `# end`, and its last line stops without a newline, as when a
    // process dies while writing.
    const fs::path cut =
        write(3, "# game year=2000 final=2100 player=DAVE\n5 year 2000 0000000000000001\n7 key F1");
    // With neither a `# game` nor an `# end` line there is no telling whether it was finished, so
    // it must not be called cut off.
    const fs::path older = write(4, "5 year 2500 0000000000000001\n");
    const fs::path damaged = write(5, "");
    // Opening the file again empties it, header included, so the first line is no longer that of a
    // recording.
    std::ofstream(damaged) << "hello\n";
    const fs::path playing = write(6, "# game year=2100 final=2150 player=EVE\n");
    int held = ::open(playing.c_str(), O_RDONLY);
    // The contents look like a game cut short; the lock is what makes the list say that it is
    // being played.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const char* oldTz = std::getenv("TZ");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::vector<GameSummary> list = listGames(state);
    // The times are listed in local time, so the zone was set to UTC for the call. A variable that
    // was unset before is unset again, because an empty TZ is not the same as none.
    if (oldTz) {
        ::setenv("TZ", oldTz, 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();

    using End = GameSummary::End;
    ASSERT_EQ(list.size(), 6u);
    std::vector<fs::path> order;
    for (const GameSummary& g : list) order.push_back(g.path);
    // Newest first, judged by the time in the file name and not by the time of writing.
    EXPECT_EQ(order, (std::vector<fs::path>{playing, damaged, older, cut, quit, won}));
    EXPECT_EQ(list[0].end, End::playing);
    EXPECT_EQ(list[1].end, End::damaged);
    EXPECT_EQ(list[2].end, End::unknown) << "a recording of an older version says nothing of its end";
    EXPECT_EQ(list[3].end, End::cutOff);
    EXPECT_EQ(list[4].end, End::quit);
    EXPECT_EQ(list[5].end, End::won);
    // Spaces in a name are stored as %20, so that they do not split the line, and are decoded
    // here.
    EXPECT_EQ(list[5].players, (std::vector<std::string>{"ALICE", "BOB B"}));
    EXPECT_EQ(list[5].yearsPlayed, 2);
    EXPECT_EQ(list[5].firstYear, 2800);
    EXPECT_EQ(list[5].lastYear, 2801);
    EXPECT_EQ(list[5].when, "2027-01-15 08:01");

    const std::string text = formatGameList(list, state);
    std::istringstream lines(text);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // One heading and six games, so row n + 1 shows entry n of the list: row 6 is the won game and
    // row 4 the one cut off.
    ASSERT_EQ(rows.size(), 7u) << text;
    EXPECT_TRUE(rows[0].starts_with("WHEN")) << rows[0];
    EXPECT_NE(rows[6].find("won"), std::string::npos) << rows[6];
    EXPECT_NE(rows[6].find("2 years (2800-2801)"), std::string::npos) << rows[6];
    EXPECT_NE(rows[6].find("ALICE, BOB B"), std::string::npos) << rows[6];
    EXPECT_TRUE(rows[6].ends_with(won.string())) << rows[6];
    EXPECT_NE(rows[4].find("cut off"), std::string::npos) << rows[4];
    // Every column starts where its heading does.
    for (const char* heading : {"END", "YEARS", "PLAYERS", "FILE"}) {
        std::size_t column = rows[0].find(heading);
        for (const std::string& row : rows) {
            // Two blanks before the column and a character in it mean that the cells line up and
            // that no long cell runs into the next.
            EXPECT_EQ(row.substr(column - 2, 2), "  ") << heading << ": " << row;
            EXPECT_NE(row[column], ' ') << heading << ": " << row;
        }
    }

    // The game to take up: the newest that did not reach its end and that
    // nothing plays.
    EXPECT_EQ(gameToResume(state), cut);
    ::close(held);
    // With the lock gone the same file counts as cut off, and being the newest it is now the one
    // to take up.
    EXPECT_EQ(gameToResume(state), playing);
    EXPECT_EQ(formatGameList({}, state), "no games recorded in " + games.string() + "\n");
}

TEST(Library, AGameStoppedDuringItsSetupIsCutOffAndTakenUp) {
    TempFolder root("nebula-library-setup");
    const fs::path state = root.path() / "state";
    fs::create_directories(state / "games");
    const fs::path setup = state / "games" / gameFileName(at(60));
    // The process stopped in the middle of a player's name, before any `# game` or `year` line was
    // written.
    std::ofstream(setup)
        << "NEBULA-DOMINATION-RECORDING 1 seed=7 game=4.10\n2 type N%0D\n4 type 1%0D\n5 type AL";
    const std::vector<GameSummary> list = listGames(state);
    ASSERT_EQ(list.size(), 1u);
    // The missing `# game` line does not make it unknown here, because no year was played either:
    // the game had not got past its setup.
    EXPECT_EQ(list[0].end, GameSummary::End::cutOff);
    EXPECT_EQ(gameToResume(state), setup);
}

TEST(Library, AGamePlayedToItsEndIsListedWithItsPlayers) {
    TempFolder root("nebula-library-ended");
    const fs::path state = root.path() / "state";
    HeadlessDevice dev;
    testing::typeSetup(dev, {"ALICE", "BOB"}, 50);
    // The limit is far above what the game should need; it is there so that a game that never ends
    // fails the test and does not hang it.
    endTurns(dev, 100000);
    ASSERT_EQ(testing::playSession(testing::libraryOptions(state, root.path() / "saves"), dev), Ending::over);
    std::vector<GameSummary> list = listGames(state);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].end, GameSummary::End::won);
    EXPECT_EQ(list[0].players, (std::vector<std::string>{"ALICE", "BOB"}));
    EXPECT_GT(list[0].yearsPlayed, 0);
    // Holds when no year is skipped or counted twice: 2800 to 2801, for instance, is two years.
    EXPECT_EQ(list[0].lastYear - list[0].firstYear + 1, list[0].yearsPlayed);
    // A game that reached its end is not offered again, even when it is the only one there.
    EXPECT_FALSE(gameToResume(state));
}

}  // namespace
}  // namespace nebula
