// The prompts of saving and loading over a folder of saves: what each one
// shows, what it writes, and what a failed load or save says.
#include "game/save_dialogs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/headless_device.h"
#include "savegame/save_codec.h"
#include "support/screen.h"
#include "support/temp_folder.h"
#include "support/test_game.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using testing::trimmed;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error, so a missing save shows
// up as a failed comparison.
Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The parent folder must already be there, since the stream does
// not create it.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lists one level only, and folders count as names too. The directory must exist, or the iterator
// throws.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

class SaveGameTest : public ::testing::Test {
protected:
    // A game at a player's turn, ready to save into `folder`.
    struct Session {
        // The order matters: the recorder and the game are built from the members above them. A
        // Session is handed out by pointer and stays in place, so these links and the pauses
        // reference remain valid.
        HeadlessConsole con;
        // The screen as it stood at each pause, so the one-second messages
        // can be read after they are wiped.
        testing::ScreenRecorder screens{con};
        std::vector<testing::Snapshot>& pauses = screens.atPauses();
        GameRandom rng{1};
        testing::TestSaves saves;
        Game game{con, rng, saves};
        GameState& s() { return game.state; }
    };
    // With humans at 0 the state has no galaxy, so whatever a load test finds in it afterwards
    // came from the saved files.
    std::unique_ptr<Session> session(int humans = 2) {
        auto t = std::make_unique<Session>();
        t->saves.useFolder(folder);
        t->s().soundFactor = 1;
        if (humans > 0) testing::makeSimpleGalaxy(t->s(), humans);
        return t;
    }
    // The name is queued before the call because the console takes its input from keys typed in
    // advance.
    void save(Session& t, const std::string& name) {
        t.con.typeLine(name);
        saveGame(t.game);
    }

    // Each path is built from the member above it. The saves folder is not created here, which
    // lets tests see whether a save made it or left it alone.
    testing::TempFolder temp{"nebula-save"};
    fs::path root = temp.path();
    fs::path folder = root / "saves";
};

TEST_F(SaveGameTest, SaveScreenAndFileSizesForTwoAndFourPlayers) {
    for (int humans : {2, 4}) {
        auto t = session(humans);
        // Text is put on row 22 first, so that the empty row checked below proves it was wiped.
        t->con.moveCursor(1, 22);
        t->con.write("F7=LOGS      F8=HISTORY   F9=SOUND");
        // Builds a name of two characters, such as P2 for two players, so the two rounds do not
        // overwrite each other in the shared folder.
        const std::string name{'P', static_cast<char>('0' + humans)};
        save(*t, name);
        EXPECT_EQ(t->con.rowText(20).substr(0, 23), "NAME (NO EXTENSION): " + name);
        EXPECT_EQ(t->con.cell(1, 20).foreground(), kWhite);
        EXPECT_EQ(trimmed(t->con.rowText(21)), "SAVING GAME...");
        EXPECT_EQ(trimmed(t->con.rowText(22)), "");  // the menu was wiped first
        EXPECT_TRUE(t->pauses.empty());              // no message, no wait
        EXPECT_EQ(fs::file_size(folder / (name + ".ZR1")), 12u);
        EXPECT_EQ(fs::file_size(folder / (name + ".ZR2")), 9100u);
        // Only the third file grows with the number of players: 210 - 126 = 84 bytes for two more,
        // or 42 each.
        EXPECT_EQ(fs::file_size(folder / (name + ".ZR3")), humans == 2 ? 126u : 210u);
        EXPECT_EQ(fs::file_size(folder / (name + ".ZR4")), 104u);
    }
    EXPECT_EQ(filesIn(folder).size(), 8u);  // no temporary file left behind
}

// Fourteen letters are typed; K to N must be missing from the echo on the screen as well as from
// the file names.
TEST_F(SaveGameTest, OnlyTheFirstTenCharactersNameTheFiles) {
    auto t = session();
    save(*t, "ABCDEFGHIJKLMN");
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"ABCDEFGHIJ.ZR1", "ABCDEFGHIJ.ZR2", "ABCDEFGHIJ.ZR3",
                                                      "ABCDEFGHIJ.ZR4"}));
    EXPECT_EQ(trimmed(t->con.rowText(20)), "NAME (NO EXTENSION): ABCDEFGHIJ");
}

TEST_F(SaveGameTest, SavingTwiceReplacesAllFourFiles) {
    auto t = session(3);
    save(*t, "twice");
    SaveFileBytes first = encodeSavedGame(t->s());
    // The changes are spread so that each of the four files gets new contents. Going from three
    // players to two also shortens the third file, so a tail left over from the first save would
    // show.
    t->s().humanCount = 2;
    t->s().currentPlayer = 2;
    t->s().year = 2333;
    t->s().planet(7).ships = 4321;
    t->s().players[1].name.assign("ZED");
    t->s().shipLog[3] = {55, 2330};
    save(*t, "twice");
    SaveFileBytes second = encodeSavedGame(t->s());
    for (int f = 0; f < 4; ++f) {
        Bytes onDisk = fileBytes(folder / ("twice.ZR" + std::to_string(f + 1)));
        EXPECT_EQ(onDisk, second[static_cast<std::size_t>(f)]) << f;
        // Proves that the bytes differ between the saves; without it, a second save that wrote
        // nothing could go unnoticed for a file whose contents had not changed.
        EXPECT_NE(onDisk, first[static_cast<std::size_t>(f)]) << f;
    }
    EXPECT_EQ(filesIn(folder).size(), 4u);
}

TEST_F(SaveGameTest, SavingChangesNoGameState) {
    auto t = session();
    t->s().lastKey = scan::kAltS;
    SaveFileBytes before = encodeSavedGame(t->s());
    save(*t, "same");
    // The encoded bytes cover only what goes into the files. The typed name is not part of them,
    // so saveName is checked separately: a save must not store the name there.
    EXPECT_EQ(encodeSavedGame(t->s()), before);
    EXPECT_EQ(t->s().lastKey, scan::kAltS);
    EXPECT_EQ(t->s().saveName.length, 0);
}

TEST_F(SaveGameTest, ResumesWithThePlayerWhoSaved) {
    auto t = session(2);
    t->s().currentPlayer = 2;
    t->s().planet(2).shipsAvailable = 40;  // player 2 sent 60 ships this turn
    t->s().planet(2).ships = 40;
    // A fleet on its way to planet 5, in slot 1, holding the 60 ships that left planet 2.
    t->s().planet(5).fleetCount = 1;
    t->s().planet(5).fleetOwner[1] = 2;
    t->s().planet(5).fleetShips[1] = 60;
    t->s().planet(5).fleetEta[1] = 4;
    save(*t, "turn2");

    auto u = session(0);
    u->s().soundFactor = 1;
    u->con.typeLine("Y");
    u->con.typeLine("turn2");
    askLoadSavedGame(u->game);
    EXPECT_EQ(u->s().lastKey, 'Y');
    EXPECT_TRUE(u->s().saveFound);
    EXPECT_TRUE(u->s().resumingSavedGame);
    EXPECT_EQ(u->s().savedCurrentPlayer, 2);
    EXPECT_EQ(u->s().currentPlayer, 2);
    EXPECT_EQ(u->s().humanCount, 2);
    // This has to be filled in by the load, as the session began without a galaxy.
    EXPECT_EQ(u->s().shipsShown[2], 40);
    EXPECT_EQ(u->s().planet(5).fleetShips[1], 60);
    EXPECT_EQ(u->s().saveName.str(), "turn2");
    // Encoding the loaded state must give back the very bytes of the saved one, which covers the
    // saved fields not named above.
    EXPECT_EQ(encodeSavedGame(u->s()), encodeSavedGame(t->s()));
    for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(trimmed(u->con.rowText(row)), "") << row;
    EXPECT_TRUE(u->pauses.empty());
}

TEST_F(SaveGameTest, LoadPromptTakesOnlyCapitalYOrN) {
    auto t = session(0);
    // The small letters and the empty line are refused and the question is asked again within the
    // same call. The last line is accepted for its capital N, and the rest of it must be used up
    // too, or it would answer the next prompt.
    t->con.typeLine("y");
    t->con.typeLine("n");
    t->con.typeLine("");
    t->con.typeLine("No thanks");
    askLoadSavedGame(t->game);
    EXPECT_EQ(t->s().lastKey, 'N');
    EXPECT_EQ(t->con.keysLeft(), 0u);
    EXPECT_EQ(t->con.rowText(3).substr(0, 24), "LOAD SAVED GAME? (Y/N): ");
    EXPECT_EQ(t->con.cell(1, 3).foreground(), kCyan);
    EXPECT_FALSE(t->s().saveFound);
    EXPECT_FALSE(t->s().resumingSavedGame);
}

TEST_F(SaveGameTest, MissingOrUnsafeNamesAreNotFound) {
    // A folder with the name of a first file: the path exists, but it must not count as a save.
    fs::create_directories(folder / "dir.ZR1");
    // A save just outside the folder: a name with a path in it must not reach it.
    GameState outside{};
    testing::makeSimpleGalaxy(outside, 2);
    SaveFileBytes files = encodeSavedGame(outside);
    for (int f = 0; f < 4; ++f)
        writeBytes(root / ("out.ZR" + std::to_string(f + 1)), files[static_cast<std::size_t>(f)]);
    fs::create_directories(folder);
    writeBytes(folder / "..ZR1", files[0]);  // what "." would name
    for (int f = 0; f < 4; ++f)
        writeBytes(folder / ("Case.ZR" + std::to_string(f + 1)), files[static_cast<std::size_t>(f)]);

    // The names cover a missing save, a folder, a way out of the saves folder, a lone dot, blanks,
    // and a name that differs from the saved one only in its capitals.
    for (const char* name : {"nothing", "dir", "../out", ".", "", "   ", "CASE"}) {
        auto t = session(0);
        // A year that the saved files do not hold, so even a partly applied load would be noticed.
        t->s().year = 1999;
        t->con.typeLine("Y");
        t->con.typeLine(name);
        askLoadSavedGame(t->game);
        EXPECT_FALSE(t->s().saveFound) << name;
        EXPECT_FALSE(t->s().resumingSavedGame) << name;
        EXPECT_EQ(t->s().year, 1999) << name;
        EXPECT_EQ(t->s().humanCount, 0) << name;
        ASSERT_EQ(t->pauses.size(), 1u) << name;
        const auto& shot = t->pauses[0];
        EXPECT_EQ(shot.pauseMs, 1000);
        // Both sides are trimmed because a blank name leaves nothing but spaces after the prompt.
        EXPECT_EQ(trimmed(shot.rows[4]), trimmed("NAME (NO EXTENSION): " + std::string(name))) << name;
        EXPECT_EQ(trimmed(shot.rows[5]), "LOADING GAME...WAIT A MOMENT...");
        EXPECT_EQ(trimmed(shot.rows[6]), "FILE NOT FOUND!");
        for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(trimmed(t->con.rowText(row)), "") << row;
    }
}

// Each case spoils a good save in one way. Missing, unreadable and damaged files have their own
// messages, and none of them may change the game in memory, even when the first file could still
// be read.
TEST_F(SaveGameTest, FailedLoadSaysWhyAndTheQuestionComesBack) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;  // given the path without its last digit
        const char* message;
    };
    const Case cases[] = {
        {"second file missing", [](const fs::path& p) { fs::remove(p.string() + "2"); }, "FILE NOT FOUND!"},
        {"fourth file missing", [](const fs::path& p) { fs::remove(p.string() + "4"); }, "FILE NOT FOUND!"},
        {"third file a folder",
         [](const fs::path& p) {
             fs::remove(p.string() + "3");
             fs::create_directory(p.string() + "3");
         },
         "FILE NOT FOUND!"},
        // A link to itself is there but can never be opened, even by root.
        {"second file a link to itself",
         [](const fs::path& p) {
             fs::remove(p.string() + "2");
             fs::create_symlink(fs::path(p.string() + "2").filename(), p.string() + "2");
         },
         "CANNOT READ SAVED GAME!"},
        {"planets cut short", [](const fs::path& p) { fs::resize_file(p.string() + "2", 9000); },
         "SAVED GAME IS DAMAGED!"},
        {"five humans",
         [](const fs::path& p) {
             // The first byte of the first file holds the number of players; 5 is more than the
             // game accepts.
             Bytes b = fileBytes(p.string() + "1");
             b[0] = 5;
             writeBytes(p.string() + "1", b);
         },
         "SAVED GAME IS DAMAGED!"},
        {"year 32767",
         [](const fs::path& p) {
             Bytes b = fileBytes(p.string() + "1");
             // Sets two 16-bit values with the low byte first: 0xFF then 0x7F is 0x7FFF, which is
             // 32767, the largest a signed 16-bit year can hold.
             b[2] = b[4] = 0xFF;
             b[3] = b[5] = 0x7F;
             writeBytes(p.string() + "1", b);
         },
         "SAVED GAME IS DAMAGED!"},
        {"first file empty", [](const fs::path& p) { fs::resize_file(p.string() + "1", 0); },
         "SAVED GAME IS DAMAGED!"},
    };
    for (const Case& c : cases) {
        // The position in the table gives bad0, bad1 and so on. It relies on c being a reference
        // into the array; the address of a copy would give no index.
        const std::string name = "bad" + std::to_string(&c - cases);
        auto t = session(2);
        save(*t, name);
        c.damage(folder / (name + ".ZR"));

        // Four players and the year 2111 differ from the two-player save, so any part of it that
        // leaked into the state would change the encoded bytes.
        auto u = session(4);
        u->s().year = 2111;
        SaveFileBytes before = encodeSavedGame(u->s());
        u->con.typeLine("Y");
        u->con.typeLine(name);
        // Answers the question that returns after the failure.
        u->con.typeLine("N");
        // Asks until a save is found or the answer is N. One call handles one attempt, so
        // repeating the question is up to the caller.
        do {
            askLoadSavedGame(u->game);
        } while (!u->s().saveFound && u->s().lastKey != 'N');
        EXPECT_EQ(u->s().lastKey, 'N') << c.what;
        EXPECT_FALSE(u->s().saveFound) << c.what;
        EXPECT_FALSE(u->s().resumingSavedGame) << c.what;
        EXPECT_EQ(u->s().savedCurrentPlayer, 0) << c.what;
        EXPECT_EQ(encodeSavedGame(u->s()), before) << c.what;
        ASSERT_EQ(u->pauses.size(), 1u) << c.what;
        EXPECT_EQ(u->pauses[0].pauseMs, 1000);
        EXPECT_EQ(trimmed(u->pauses[0].rows[6]), c.message) << c.what;
        // The cleared screen shows the question again, and nothing else.
        EXPECT_EQ(u->con.rowText(3).substr(0, 25), "LOAD SAVED GAME? (Y/N): N");
        for (int row : {1, 2, 4, 5, 6}) EXPECT_EQ(trimmed(u->con.rowText(row)), "") << c.what << row;
    }
}

// Blank names, dots and anything with a slash are refused before the disk is touched, so not even
// the saves folder is created.
TEST_F(SaveGameTest, UnsafeNameAtSaveWritesNothing) {
    for (const char* name : {"", "   ", ".", "..", "A/B", "/tmp"}) {
        auto t = session();
        save(*t, name);
        ASSERT_EQ(t->pauses.size(), 1u) << name;
        EXPECT_EQ(t->pauses[0].pauseMs, 1000);
        // The refusal stands on row 21, where SAVING GAME... would be, while a save that fails
        // later keeps that line and reports on row 22.
        EXPECT_EQ(trimmed(t->pauses[0].rows[21]), "INVALID SAVE NAME!") << name;
        EXPECT_EQ(t->pauses[0].cell(1, 21).foreground(), kWhite);
        EXPECT_FALSE(fs::exists(folder)) << name;
    }
    EXPECT_EQ(filesIn(root).size(), 0u);
}

TEST_F(SaveGameTest, SaveIntoAnUnwritableFolderFails) {
    // A regular file where a folder would have to be: no save can go there,
    // even for root.
    writeBytes(root / "plain", {1, 2, 3});
    // In the first case a parent of the saves folder is a plain file, in the second the saves
    // folder itself is.
    for (fs::path where : {root / "plain" / "saves", root / "plain"}) {
        auto t = session();
        t->saves.useFolder(where);
        SaveFileBytes before = encodeSavedGame(t->s());
        save(*t, "lost");
        ASSERT_EQ(t->pauses.size(), 1u);
        EXPECT_EQ(t->pauses[0].pauseMs, 1000);
        EXPECT_EQ(trimmed(t->pauses[0].rows[21]), "SAVING GAME...");
        EXPECT_EQ(trimmed(t->pauses[0].rows[22]), "SAVE FAILED! OLD SAVE KEPT");
        EXPECT_EQ(encodeSavedGame(t->s()), before);
    }
    // The file in the way must come through with its contents unchanged.
    EXPECT_EQ(fileBytes(root / "plain"), (Bytes{1, 2, 3}));
}

// Files cannot grow past a few bytes while it lives: a full disk, as far as
// the save can tell.
class FileSizeLimit {
public:
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the save can report. The limit holds for the
    // whole process, so keep the object's scope short.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST_F(SaveGameTest, FailedSaveLeavesTheOlderSaveWhole) {
    auto t = session(2);
    save(*t, "keep");
    std::vector<Bytes> older;
    for (int f = 1; f <= 4; ++f) older.push_back(fileBytes(folder / ("keep.ZR" + std::to_string(f))));

    // The state now differs from the older save, so a first or second file replaced too early
    // would not match the bytes kept above.
    t->s().year = 2399;
    t->s().planet(1).ships = 777;
    {
        // The first file, 12 bytes, fits under 1000 but the second, 9100 bytes, does not. The save
        // therefore fails partway, when replacing files one by one would already have mixed old
        // and new.
        FileSizeLimit full(1000);  // the planets file does not fit
        save(*t, "keep");
    }
    ASSERT_EQ(t->pauses.size(), 1u);
    EXPECT_EQ(trimmed(t->pauses[0].rows[22]), "DISK FULL! OLD SAVE KEPT");
    for (int f = 1; f <= 4; ++f) {
        EXPECT_EQ(fileBytes(folder / ("keep.ZR" + std::to_string(f))), older[static_cast<std::size_t>(f - 1)])
            << f;
    }
    EXPECT_EQ(filesIn(folder).size(), 4u);

    // A folder standing where the last file goes: refused before any file is replaced.
    fs::remove(folder / "keep.ZR4");
    // The obstacle is at the last of the four names, so it has to be found before the first three
    // are replaced.
    fs::create_directory(folder / "keep.ZR4");
    save(*t, "keep");
    // The recorder keeps adding to the same list, so the second failure is at index 1.
    ASSERT_EQ(t->pauses.size(), 2u);
    EXPECT_EQ(trimmed(t->pauses[1].rows[22]), "SAVE FAILED! OLD SAVE KEPT");
    // Only three files are compared, as the fourth name now belongs to the folder.
    for (int f = 1; f <= 3; ++f) {
        EXPECT_EQ(fileBytes(folder / ("keep.ZR" + std::to_string(f))), older[static_cast<std::size_t>(f - 1)])
            << f;
    }
    EXPECT_EQ(filesIn(folder).size(), 4u);
}

TEST_F(SaveGameTest, FirstSaveCreatesTheFolder) {
    auto t = session();
    // Two levels are missing here, so creating only the last one would not be enough.
    t->saves.useFolder(root / "data" / "nebula-domination");
    save(*t, "new");
    EXPECT_TRUE(t->pauses.empty());
    EXPECT_TRUE(fs::is_regular_file(root / "data" / "nebula-domination" / "new.ZR4"));
}

// Runs `check` as a user who owns nothing in the test's folders: in a child
// that gives up root when the tests run as root (root may write anywhere),
// else right here. False when the check failed.
bool asAnOutsider(const std::function<bool()>& check) {
    // Without root the check runs as the folder's owner, which still works because the tests take
    // the owner's rights away as well.
    if (geteuid() != 0) return check();
    // Test failures recorded in the child are lost to the parent, so a check must return its
    // verdict as a bool and print any details itself.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // _exit skips destructors and exit handlers, so the child does not clean up the temporary
        // folder that the parent is still using.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that was killed by a signal has no exit code and counts as a failure, as does the
    // code 2 for rights that could not be dropped.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder of saves that may be read but not written: saves copied onto a
// read-only disk, or another user's folder.
class ReadOnlyFolderTest : public SaveGameTest {
protected:
    // The save is made while the folder can still be written, and only then are the rights taken
    // away.
    void SetUp() override {
        SaveGameTest::SetUp();
        auto t = session(3);
        save(*t, "keep");
        older = encodeSavedGame(t->s());
        // Others need to read and enter the parent folder, or the outsider would be stopped there
        // and never reach the saves.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        // Write permission is removed for the owner too, so the tests also hold when they are not
        // run as root.
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    // Deleting files needs write permission on their folder, so it is given back before the
    // cleanup.
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all);
        SaveGameTest::TearDown();
    }
    SaveFileBytes older;
};

TEST_F(ReadOnlyFolderTest, SaveSaysNoPermissionAndTheOldSaveStays) {
    EXPECT_TRUE(asAnOutsider([&] {
        auto t = session(2);
        save(*t, "keep");
        // If no message was shown, the empty text makes the check fail without reading a pause
        // that does not exist.
        std::string shown = t->pauses.empty() ? "" : trimmed(t->pauses[0].rows[22]);
        if (shown != "NO PERMISSION! OLD SAVE KEPT") std::fprintf(stderr, "shown: '%s'\n", shown.c_str());
        return shown == "NO PERMISSION! OLD SAVE KEPT";
    }));
    // Back in the parent, the files must still hold the bytes encoded in SetUp, although the
    // refused save was for two players instead of three.
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(fileBytes(folder / ("keep.ZR" + std::to_string(f + 1))), older[static_cast<std::size_t>(f)])
            << f;
    }
    EXPECT_EQ(filesIn(folder).size(), 4u);
}

TEST_F(ReadOnlyFolderTest, SaveLoadsWithoutItsLockAndAnUnreadableFileIsSaidSo) {
    EXPECT_TRUE(asAnOutsider([&] {
        // The first check loads from a folder where nothing can be created. It must succeed in
        // full and show no message.
        auto t = session(0);
        t->con.typeLine("Y");
        t->con.typeLine("keep");
        askLoadSavedGame(t->game);
        return t->s().resumingSavedGame && encodeSavedGame(t->s()) == older && t->pauses.empty();
    }));
    // Without read permission the file is still there, so the load must call it unreadable and not
    // missing or damaged. The cleanup can still delete it, since that depends on the folder's
    // rights.
    fs::permissions(folder / "keep.ZR3", fs::perms::none);
    EXPECT_TRUE(asAnOutsider([&] {
        auto t = session(0);
        t->con.typeLine("Y");
        t->con.typeLine("keep");
        askLoadSavedGame(t->game);
        std::string shown = t->pauses.empty() ? "" : trimmed(t->pauses[0].rows[6]);
        if (shown != "CANNOT READ SAVED GAME!") std::fprintf(stderr, "shown: '%s'\n", shown.c_str());
        return !t->s().saveFound && shown == "CANNOT READ SAVED GAME!";
    }));
}

}  // namespace
}  // namespace nebula
