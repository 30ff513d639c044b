// Recordings on disk: a file of its own for each game, private to its
// owner, never written through a symlink nor over an older recording, and
// holding nothing of a file that a load did not take as a saved game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "core/headless_device.h"
#include "replay/library.h"
#include "replay/recorder.h"
#include "replay/replay_saves.h"
#include "replay/session.h"
#include "savegame/save_files.h"
#include "support/binary_run.h"
#include "support/temp_folder.h"
#include "support/test_game.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Writes and closes the file of a new game; false when there is none.
bool writeInto(const GameFile& game, const std::string& text) {
    if (game.file.fd < 0) return false;
    bool ok = ::write(game.file.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(game.file.fd) == 0 && ok;
}

std::chrono::system_clock::time_point atSecond(int second) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + second));
}

// The uid and gid of nebula-other, a user who owns nothing here, made if
// need be. No value when not root (only root can act as another user).
std::optional<std::pair<uid_t, gid_t>> otherUser() {
    if (::geteuid() != 0) return std::nullopt;
    // Another test may be making the user at the same time: either one does.
    if (!::getpwnam("nebula-other") &&
        std::system("useradd --system --no-create-home --shell /usr/sbin/nologin nebula-other 2>/dev/null") !=
            0) {
    }
    const passwd* user = ::getpwnam("nebula-other");
    if (!user) return std::nullopt;
    return std::make_pair(user->pw_uid, user->pw_gid);
}

// Whether nebula-other can open `path` for reading.
bool otherUserCanRead(const fs::path& path, std::pair<uid_t, gid_t> user) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(user.second) != 0 || ::setuid(user.first) != 0) ::_exit(2);
        ::_exit(::open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become nebula-other";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keeps the last row of the last picture a device was given.
class LastRow : public DeviceWrapper {
public:
    using DeviceWrapper::DeviceWrapper;
    void present(const Screen& cells, int column, int row) override {
        text.clear();
        for (const Cell& c : cells[kScreenRows - 1]) text += static_cast<char>(c.ch);
        text.erase(text.find_last_not_of(' ') + 1);
        ++presents;
        DeviceWrapper::present(cells, column, row);
    }
    std::string text;
    int presents = 0;
};

TEST(RecordingFiles, EachGameHasAFileOfItsOwnAndAllArePrivate) {
    TempFolder root("nebula-recording-files");
    const fs::path folder = root.path() / "state" / "nebula-domination";
    const fs::path games = folder / "games";
    GameFile one = startGameFile(folder, atSecond(0), 100);
    ASSERT_TRUE(writeInto(one, "one"));
    EXPECT_EQ(one.path, games / gameFileName(atSecond(0)));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(games), 0700u);
    EXPECT_EQ(modeOf(one.path), 0600u);
    EXPECT_EQ(fs::read_symlink(folder / "last-game"), fs::path("games") / one.path.filename());
    // The same moment again: another name, the first game untouched.
    GameFile two = startGameFile(folder, atSecond(0), 100);
    ASSERT_TRUE(writeInto(two, "two"));
    EXPECT_NE(two.path, one.path);
    EXPECT_EQ(testing::readText(one.path), "one");
    EXPECT_EQ(testing::readText(folder / "last-game"), "two");
    EXPECT_EQ(testing::readText(folder / "previous-game"), "one");

    // Folders of ours that others could read are made private.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(games, fs::perms::all);
    ASSERT_TRUE(writeInto(startGameFile(folder, atSecond(1), 100), "three"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(games), 0700u);

    auto user = otherUser();
    if (!user) GTEST_SKIP() << "not root: cannot check that another user is kept out";
    // Even with every folder on the way open to all, another user cannot
    // read a game.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(folder.parent_path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::all);
    fs::permissions(games, fs::perms::all);
    EXPECT_FALSE(otherUserCanRead(one.path, *user));
    fs::permissions(folder, fs::perms::owner_all);
    fs::permissions(games, fs::perms::owner_all);
    // Folders that are another user's are not recorded into.
    for (const fs::path& theirs : {games, folder}) {
        ASSERT_EQ(::chown(theirs.c_str(), user->first, user->second), 0);
        GameFile refused = startGameFile(folder, atSecond(2), 100);
        EXPECT_LT(refused.file.fd, 0) << theirs;
        EXPECT_EQ(refused.file.error, EPERM) << theirs;
        EXPECT_FALSE(fs::exists(games / gameFileName(atSecond(2)))) << theirs;
    }
}

TEST(RecordingFiles, NothingIsWrittenThroughALinkAndNoOlderGameIsLost) {
    TempFolder root("nebula-recording-links");
    const fs::path folder = root.path() / "nebula-domination";
    const fs::path games = folder / "games";
    const fs::path outside = root.path() / "private";
    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool linked;  // last-game names the new game
    } cases[] = {
        {"last-game a link to a file", [&] { fs::create_symlink(outside, folder / "last-game"); }, true},
        {"last-game a link to nowhere",
         [&] { fs::create_symlink(root.path() / "nowhere", folder / "last-game"); }, true},
        {"the new game's name a link",
         [&] {
             fs::create_directories(games);
             fs::create_symlink(outside, games / gameFileName(atSecond(5)));
         },
         true},
        {"last-game a folder", [&] { fs::create_directories(folder / "last-game" / "x"); }, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(outside) << "secret";
        c.setUp();
        GameFile game = startGameFile(folder, atSecond(5), 100);
        EXPECT_TRUE(writeInto(game, "new game")) << c.what << ": not recorded";
        EXPECT_EQ(testing::readText(outside), "secret") << c.what;
        EXPECT_FALSE(fs::exists(root.path() / "nowhere")) << c.what;
        EXPECT_EQ(testing::readText(game.path), "new game") << c.what;
        EXPECT_FALSE(fs::is_symlink(game.path)) << c.what;
        EXPECT_EQ(fs::is_symlink(folder / "last-game"), c.linked) << c.what;
        if (c.linked) {
            EXPECT_EQ(testing::readText(folder / "last-game"), "new game") << c.what;
        }
    }

    // The two recordings an older version kept as files go into games/ as
    // they were, the newer as previous-game.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "previous-game") << "older";
    std::ofstream(folder / "last-game") << "newer";
    fs::last_write_time(folder / "previous-game",
                        fs::last_write_time(folder / "last-game") - std::chrono::hours(1));
    ASSERT_TRUE(writeInto(
        startGameFile(folder, std::chrono::system_clock::now() + std::chrono::hours(1), 100), "new game"));
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(games)) held.push_back(testing::readText(entry.path()));
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"new game", "newer", "older"}));
    EXPECT_EQ(testing::readText(folder / "last-game"), "new game");
    EXPECT_EQ(testing::readText(folder / "previous-game"), "newer");

    // games/ a link to elsewhere is not recorded into.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::create_directories(root.path() / "elsewhere");
    fs::create_symlink(root.path() / "elsewhere", games);
    GameFile refused = startGameFile(folder, atSecond(6), 100);
    EXPECT_LT(refused.file.fd, 0);
    EXPECT_TRUE(fs::is_empty(root.path() / "elsewhere"));

    // A recording named on the command line is not written through a link either.
    fs::create_symlink(outside, folder / "named.rec");
    RecordingFile named = openRecordingFile(folder / "named.rec");
    EXPECT_LT(named.fd, 0);
    EXPECT_EQ(named.error, ELOOP);
    EXPECT_EQ(testing::readText(outside), "secret");
}

TEST(RecordingFiles, ARecordingThatCannotBeMadeIsSaidOnceOnTheLastRowWhenTheGameBegins) {
    TempFolder root("nebula-recording-kept");
    const fs::path folder = root.path() / "nebula-domination";
    fs::create_directories(folder);
    std::ofstream(folder / "games") << "in the way";
    SessionOptions options;
    options.recordingFolder = folder;
    options.saveFolder = root.path() / "saves";
    options.realTimeWaits = false;
    Session session(options);
    HeadlessDevice dev;
    dev.typeKeys("YN");
    LastRow screen(dev);
    Device& top = session.attach(&screen);
    Screen cells{};
    top.present(cells, 1, 1);
    EXPECT_EQ(screen.text, "") << "said before the game began";
    top.players(1);
    EXPECT_EQ(screen.text, "RECORDING STOPPED: ANOTHER FILE IS IN ITS WAY. THE GAME PLAYS ON.");
    EXPECT_FALSE(session.recordingPath());
    top.present(cells, 1, 1);
    EXPECT_EQ(screen.text, "RECORDING STOPPED: ANOTHER FILE IS IN ITS WAY. THE GAME PLAYS ON.");
    top.nextKey(Read::key);
    top.present(cells, 1, 1);
    EXPECT_EQ(screen.text, "") << "said more than once";
    top.nextKey(Read::key);
    EXPECT_EQ(testing::readText(folder / "games"), "in the way");
}

TEST(RecordingFiles, ALoadRecordsOnlyWhatItTookAsASavedGame) {
    TempFolder root("nebula-recording-loads");
    const fs::path saves = root.path() / "saves";
    const fs::path hidden = root.path() / "private";
    GameState game{};
    testing::makeSimpleGalaxy(game, 2);
    game.year = 2300;
    game.finalYear = 2350;
    game.currentPlayer = 1;
    const SaveFileBytes secret = encodeSavedGame(game);
    // A saved game of someone's that no recording may show.
    ASSERT_EQ(SaveSlot(hidden, "MINE").write(secret), FileProblem::none);
    fs::create_directories(saves);
    for (int k = 1; k <= 4; ++k) {
        // A save unpacked with its files as links to that one...
        fs::create_symlink(saveFilePath(hidden, "MINE", k), saveFilePath(saves, "LINKED", k));
        // ... and one whose files hold other bytes: no saved game at all.
        std::ofstream(saveFilePath(saves, "COPIED", k), std::ios::binary)
            << "PRIVATE " << std::string(k * 3000, 'x');
    }

    HeadlessDevice dev;
    Recorder recorder(dev, [] { return 0LL; });
    const fs::path path = root.path() / "game.rec";
    recorder.startWriting(path, RecordingHeader{});
    FolderSaveStore folder(saves);
    RecordingSaveStore store(folder, recorder);
    EXPECT_EQ(store.read("LINKED").problem, FileProblem::failed) << "a linked save was read";
    ReadSaveFiles copied = store.read("COPIED");
    ASSERT_EQ(copied.problem, FileProblem::none);
    EXPECT_NE(std::string(copied.files[0].begin(), copied.files[0].end()).find("PRIVATE"), std::string::npos);
    ASSERT_EQ(store.write("GOOD", secret), FileProblem::none);
    EXPECT_EQ(store.read("GOOD").files, secret);

    const std::string text = testing::readText(path);
    std::istringstream in(text);
    Recording back = parseRecording(in);
    ASSERT_EQ(back.events.size(), 4u) << text;
    EXPECT_EQ(formatEvent(back.events[0]), "0 load LINKED failed");
    EXPECT_EQ(formatEvent(back.events[1]), "0 load COPIED - - - -");
    EXPECT_EQ(back.events[3].files, secret) << "a saved game is recorded whole";
    EXPECT_EQ(text.find("5052495641544520"), std::string::npos) << "'PRIVATE ' is in the recording";

    // The replay shows the same: the copied files load as damaged again.
    ReplayPlayer player(dev, back.events, ReplayPlayer::Mode::check);
    ReplaySaveStore replayed(player, folder);
    EXPECT_EQ(replayed.read("LINKED").problem, FileProblem::failed);
    const SaveFileBytes again = replayed.read("COPIED").files;
    EXPECT_FALSE(decodeSavedGame(again[0], again[1], again[2], again[3]));
    EXPECT_FALSE(decodeSavedGame(copied.files[0], copied.files[1], copied.files[2], copied.files[3]));
}

}  // namespace
}  // namespace nebula
