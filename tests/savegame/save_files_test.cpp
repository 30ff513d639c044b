// The promise of the save files: a save stopped at any instant, by a
// failing call or by the end of the program, leaves the name holding the
// whole old game or the whole new one; two games saving one name take
// turns. The stops come through the file-call seam, at each call in turn.
#include "savegame/save_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/cp437.h"
#include "savegame/save_codec.h"
#include "savegame/save_store.h"
#include "support/temp_folder.h"
#include "support/test_game.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The four files of a name as they lie in the folder; no value for one
// that is not there.
using FileSet = std::array<std::optional<Bytes>, 4>;

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

FileSet wholeSave(const SaveFileBytes& files) {
    FileSet set;
    for (std::size_t k = 0; k < 4; ++k) set[k] = files[k];
    return set;
}

// Two games whose every file differs, so that any mix of them shows.
SaveFileBytes gameA() {
    GameState s{};
    testing::makeSimpleGalaxy(s, 2);
    return encodeSavedGame(s);
}

SaveFileBytes gameB() {
    GameState s{};
    testing::makeSimpleGalaxy(s, 3);
    s.year = 2310;
    s.yearsElapsed = 10;
    s.planet(7).ships = 555;
    s.shipLog[7] = {555, 2309};
    return encodeSavedGame(s);
}

FileSet filesOf(const fs::path& folder, const std::string& name) {
    FileSet set;
    for (int k = 1; k <= 4; ++k) {
        fs::path p = folder / (name + ".ZR" + std::to_string(k));
        if (fs::exists(fs::symlink_status(p))) set[static_cast<std::size_t>(k - 1)] = fileBytes(p);
    }
    return set;
}

void putFiles(const fs::path& folder, const std::string& name, const FileSet& set) {
    fs::create_directories(folder);
    for (int k = 1; k <= 4; ++k) {
        fs::path p = folder / (name + ".ZR" + std::to_string(k));
        fs::remove(p);
        if (set[static_cast<std::size_t>(k - 1)]) writeBytes(p, *set[static_cast<std::size_t>(k - 1)]);
    }
}

// Every file in the folder that is not one of the four of a save.
std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string n = entry.path().filename().string();
        if (n.starts_with(".")) names.push_back(n);
    }
    return names;
}

std::string describe(const std::vector<std::string>& names) {
    std::string all;
    for (const auto& n : names) all += n + " ";
    return all;
}

// What a load finds: it puts back anything unfinished, then the files as
// they lie are compared with the old and the new game.
enum class Holds { oldGame, newGame, neither };

Holds holds(const fs::path& folder, const std::string& name, const FileSet& oldSet, const FileSet& newSet) {
    SaveSlot(folder, name).read();
    FileSet now = filesOf(folder, name);
    if (now == oldSet) return Holds::oldGame;
    if (now == newSet) return Holds::newGame;
    return Holds::neither;
}

constexpr int kKilled = 77;  // exit status of a child ended by KillingCalls

// Counts the calls and stops at one of them. A stop that fails makes that
// one call fail with an error. A stop that freezes makes it and every call
// after it do nothing and fail, as if the program had been killed right
// there: the files stay as the kill would leave them, and closing still
// closes, which lets go of the lock as the end of a program does.
class StoppingCalls : public FileCalls {
public:
    enum class Stop { fail, freeze };
    explicit StoppingCalls(long stopAt = -1, Stop how = Stop::fail, int error = EIO)
        : stopAt_(stopAt), how_(how), error_(error) {}

    long count = 0;
    std::vector<std::string> log;  // each call with its path, for messages

    int open(const char* path, int flags, mode_t mode) override {
        return stop("open", path) ? -1 : FileCalls::open(path, flags, mode);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        return stop("read") ? -1 : FileCalls::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* bytes, std::size_t size) override {
        return stop("write") ? -1 : FileCalls::write(fd, bytes, size);
    }
    int fsync(int fd) override { return stop("fsync") ? -1 : FileCalls::fsync(fd); }
    int close(int fd) override {
        bool failing = stop("close");
        int result = FileCalls::close(fd);
        if (failing) errno = error_;
        return failing ? -1 : result;
    }
    int fstat(int fd, struct stat* info) override { return stop("fstat") ? -1 : FileCalls::fstat(fd, info); }
    int stat(const char* path, struct stat* info) override {
        return stop("stat", path) ? -1 : FileCalls::stat(path, info);
    }
    int rename(const char* from, const char* to) override {
        return stop("rename", to) ? -1 : FileCalls::rename(from, to);
    }
    int unlink(const char* path) override { return stop("unlink", path) ? -1 : FileCalls::unlink(path); }
    int flock(int fd, int operation) override { return stop("flock") ? -1 : FileCalls::flock(fd, operation); }

private:
    bool stop(const char* call, const char* path = "") {
        std::string file = fs::path(path).filename().string();
        log.push_back(file.empty() ? std::string(call) : std::string(call) + " " + file);
        bool stopping = frozen_ || count++ == stopAt_;
        if (stopping && how_ == Stop::freeze) frozen_ = true;
        if (stopping) errno = error_;
        return stopping;
    }
    long stopAt_;
    Stop how_;
    int error_;
    bool frozen_ = false;
};

// Ends the program at one call, before the call is made.
class KillingCalls : public StoppingCalls {
public:
    explicit KillingCalls(long stopAt) : stopAt_(stopAt) {}
    int open(const char* path, int flags, mode_t mode) override {
        end();
        return StoppingCalls::open(path, flags, mode);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        end();
        return StoppingCalls::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* bytes, std::size_t size) override {
        end();
        return StoppingCalls::write(fd, bytes, size);
    }
    int fsync(int fd) override {
        end();
        return StoppingCalls::fsync(fd);
    }
    int close(int fd) override {
        end();
        return StoppingCalls::close(fd);
    }
    int fstat(int fd, struct stat* info) override {
        end();
        return StoppingCalls::fstat(fd, info);
    }
    int stat(const char* path, struct stat* info) override {
        end();
        return StoppingCalls::stat(path, info);
    }
    int rename(const char* from, const char* to) override {
        end();
        return StoppingCalls::rename(from, to);
    }
    int unlink(const char* path) override {
        end();
        return StoppingCalls::unlink(path);
    }
    int flock(int fd, int operation) override {
        end();
        return StoppingCalls::flock(fd, operation);
    }

private:
    void end() {
        if (count == stopAt_) _exit(kKilled);
    }
    long stopAt_;
};

// Runs `body` in a child process and waits for it; its exit status.
template <typename Body>
int inChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SaveNames, WhatMayNameAFile) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"GAME1", true},     {"my game", true},  {"...", true},   {".hidden", true},
        {"\x82T\xE1", true}, {"", false},        {".", false},    {"..", false},
        {"a/b", false},      {"/", false},       {"x\ty", false}, {std::string("a\0b", 3), false},
        {"\x1B[2J", false},  {"del\x7F", false}, {"ab\n", false}, {" ", false},
        {"   ", false},      {" \xFF ", false},  {" A ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafeSaveName(c.name), c.safe) << c.name;
    // Code page 437 letters become UTF-8 on disk, so the file reads as typed.
    EXPECT_EQ(saveFilePath("/s", "\x82T", 3), fs::path("/s/\xC3\xA9T.ZR3"));
}

class SaveFilesTest : public ::testing::Test {
protected:
    // The calls of a whole save of `files` over `oldSet`, by name.
    std::vector<std::string> callsOfASave(const FileSet& oldSet, const SaveFileBytes& files) {
        putFiles(folder, "GAME", oldSet);
        StoppingCalls counting;
        EXPECT_EQ(SaveSlot(folder, "GAME", counting).write(files), FileProblem::none);
        return counting.log;
    }

    testing::TempFolder temp{"nebula-files"};
    fs::path root = temp.path();
    fs::path folder = root / "saves";
};

TEST_F(SaveFilesTest, SaveStoppedAtEveryCallLeavesTheOldOrTheNewGame) {
    const SaveFileBytes a = gameA();
    const SaveFileBytes b = gameB();
    FileSet firstTwoOfA = wholeSave(a);
    firstTwoOfA[2].reset();
    firstTwoOfA[3].reset();
    struct Scenario {
        const char* what;
        FileSet oldSet;
    };
    const Scenario scenarios[] = {
        {"over an older save", wholeSave(a)},
        {"the first save of the name", FileSet{}},
        {"over half a save", firstTwoOfA},
    };
    const FileSet newSet = wholeSave(b);
    for (const Scenario& sc : scenarios) {
        const std::vector<std::string> calls = callsOfASave(sc.oldSet, b);
        ASSERT_GT(calls.size(), 30u);
        int endedOld = 0, endedNew = 0;
        for (long n = 0; n < static_cast<long>(calls.size()); ++n) {
            const std::string where = std::string(sc.what) + ", stopped at call " + std::to_string(n) + " (" +
                                      calls[static_cast<std::size_t>(n)] + ")";
            // The call fails: the save says so and leaves the old files, or
            // says it saved and leaves the new ones.
            putFiles(folder, "GAME", sc.oldSet);
            StoppingCalls failing(n, StoppingCalls::Stop::fail);
            FileProblem problem = SaveSlot(folder, "GAME", failing).write(b);
            EXPECT_EQ(filesOf(folder, "GAME"), problem == FileProblem::none ? newSet : sc.oldSet) << where;
            EXPECT_EQ(holds(folder, "GAME", sc.oldSet, newSet),
                      problem == FileProblem::none ? Holds::newGame : Holds::oldGame)
                << where;
            EXPECT_EQ(describe(hiddenFiles(folder)), "") << where;

            // The program ends there: the next load finds a whole game and
            // tidies up after the dead save.
            putFiles(folder, "GAME", sc.oldSet);
            StoppingCalls killed(n, StoppingCalls::Stop::freeze);
            SaveSlot(folder, "GAME", killed).write(b);
            Holds after = holds(folder, "GAME", sc.oldSet, newSet);
            EXPECT_NE(after, Holds::neither) << where;
            (after == Holds::oldGame ? endedOld : endedNew)++;
            EXPECT_EQ(describe(hiddenFiles(folder)), "") << where;
        }
        // Stops before the commit keep the old game, those after it the new.
        EXPECT_GT(endedOld, 20) << sc.what;
        EXPECT_GT(endedNew, 0) << sc.what;
    }
}

TEST_F(SaveFilesTest, UndoingAStoppedSaveCanItselfBeStoppedAnywhere) {
    const SaveFileBytes a = gameA();
    const SaveFileBytes b = gameB();
    const FileSet oldSet = wholeSave(a);
    const FileSet newSet = wholeSave(b);
    // Killed just before the journal goes: every file is new, so the undo
    // has all four to put back.
    const std::vector<std::string> calls = callsOfASave(oldSet, b);
    long commit = -1;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "unlink .GAME.ZRJ") commit = static_cast<long>(i);
    ASSERT_GE(commit, 0);
    auto killedBeforeCommit = [&] {
        putFiles(folder, "GAME", oldSet);
        StoppingCalls killed(commit, StoppingCalls::Stop::freeze);
        SaveSlot(folder, "GAME", killed).write(b);
        ASSERT_EQ(filesOf(folder, "GAME"), newSet);
    };

    killedBeforeCommit();
    StoppingCalls counting;
    ASSERT_EQ(SaveSlot(folder, "GAME", counting).read().problem, FileProblem::none);
    ASSERT_EQ(filesOf(folder, "GAME"), oldSet);
    for (long m = 0; m < counting.count; ++m) {
        const std::string where = "undo stopped at call " + std::to_string(m) + " (" +
                                  counting.log[static_cast<std::size_t>(m)] + ")";
        killedBeforeCommit();
        StoppingCalls killed(m, StoppingCalls::Stop::freeze);
        SaveSlot(folder, "GAME", killed).read();
        EXPECT_EQ(holds(folder, "GAME", oldSet, newSet), Holds::oldGame) << where;

        killedBeforeCommit();
        StoppingCalls failing(m, StoppingCalls::Stop::fail);
        ReadSaveFiles read = SaveSlot(folder, "GAME", failing).read();
        // A load that could not finish the undo reads nothing; one that did
        // reads the old game.
        if (read.problem == FileProblem::none) {
            EXPECT_EQ(wholeSave(read.files), oldSet) << where;
        }
        EXPECT_EQ(holds(folder, "GAME", oldSet, newSet), Holds::oldGame) << where;
        EXPECT_EQ(describe(hiddenFiles(folder)), "") << where;
    }
}

// Renames onto the third file always fail, as onto a file nobody may replace.
class StuckThirdFile : public FileCalls {
public:
    int rename(const char* from, const char* to) override {
        if (std::string_view(to).ends_with("GAME.ZR3")) {
            errno = EPERM;
            return -1;
        }
        return FileCalls::rename(from, to);
    }
};

// Nothing can be renamed or removed once the first file is in place.
class FrozenAfterFirstFile : public FileCalls {
public:
    bool frozen = false;
    int rename(const char* from, const char* to) override {
        if (frozen) {
            errno = EIO;
            return -1;
        }
        int result = FileCalls::rename(from, to);
        if (std::string_view(to).ends_with("GAME.ZR1")) frozen = true;
        return result;
    }
    int unlink(const char* path) override {
        if (frozen) {
            errno = EIO;
            return -1;
        }
        return FileCalls::unlink(path);
    }
};

TEST_F(SaveFilesTest, FileThatCannotBeReplacedFailsTheSaveWithTheOldFilesBack) {
    const FileSet oldSet = wholeSave(gameA());
    putFiles(folder, "GAME", oldSet);
    StuckThirdFile stuck;
    EXPECT_EQ(SaveSlot(folder, "GAME", stuck).write(gameB()), FileProblem::noPermission);
    EXPECT_EQ(filesOf(folder, "GAME"), oldSet);
    EXPECT_EQ(describe(hiddenFiles(folder)), "");

    // When even the undo cannot finish, the journal stays, and the next
    // load of the name puts the old files back.
    FrozenAfterFirstFile frozen;
    EXPECT_EQ(SaveSlot(folder, "GAME", frozen).write(gameB()), FileProblem::failed);
    EXPECT_NE(filesOf(folder, "GAME"), oldSet);
    EXPECT_NE(describe(hiddenFiles(folder)), "");
    EXPECT_EQ(holds(folder, "GAME", oldSet, wholeSave(gameB())), Holds::oldGame);
    EXPECT_EQ(describe(hiddenFiles(folder)), "");
}

TEST_F(SaveFilesTest, ReasonsOfAFailedSave) {
    struct Case {
        int error;
        FileProblem problem;
    };
    const Case cases[] = {
        {ENOSPC, FileProblem::diskFull},    {EDQUOT, FileProblem::diskFull},
        {EFBIG, FileProblem::diskFull},     {EACCES, FileProblem::noPermission},
        {EROFS, FileProblem::noPermission}, {EIO, FileProblem::failed},
        {ENOENT, FileProblem::failed},
    };
    const FileSet oldSet = wholeSave(gameA());
    const std::vector<std::string> calls = callsOfASave(oldSet, gameB());
    long firstWrite = 0;
    while (calls[static_cast<std::size_t>(firstWrite)] != "write") ++firstWrite;
    for (const Case& c : cases) {
        putFiles(folder, "GAME", oldSet);
        StoppingCalls failing(firstWrite, StoppingCalls::Stop::fail, c.error);
        EXPECT_EQ(SaveSlot(folder, "GAME", failing).write(gameB()), c.problem) << c.error;
        EXPECT_EQ(filesOf(folder, "GAME"), oldSet) << c.error;
    }
}

TEST_F(SaveFilesTest, JournalNotWrittenWholeIsLeftAside) {
    const FileSet oldSet = wholeSave(gameA());
    putFiles(folder, "GAME", oldSet);
    writeBytes(folder / ".GAME.ZRJ", {'Z', 'R', 'J', '1', 1, 2, 3});
    writeBytes(folder / ".GAME.ZR2.tmp", {9, 9});
    ReadSaveFiles read = SaveSlot(folder, "GAME").read();
    EXPECT_EQ(read.problem, FileProblem::none);
    EXPECT_EQ(wholeSave(read.files), oldSet);
    EXPECT_EQ(describe(hiddenFiles(folder)), "");
}

TEST_F(SaveFilesTest, RecoveringTheFolderPutsBackEveryStoppedSave) {
    const SaveFileBytes a = gameA();
    const SaveFileBytes b = gameB();
    const std::vector<std::string> calls = callsOfASave(wholeSave(a), b);
    long commit = 0;
    while (calls[static_cast<std::size_t>(commit)] != "unlink .GAME.ZRJ") ++commit;
    long secondWrite = 0;
    for (int writes = 0; writes < 2; ++secondWrite)
        if (calls[static_cast<std::size_t>(secondWrite)] == "write") ++writes;
    // Two names whose saves died with every new file in place, one in the
    // middle of writing its temporary files, and one untouched.
    for (const char* name : {"GAME", "\x82T\xE1", "EARLY", "QUIET"}) {
        putFiles(folder, cp437ToUtf8(name), wholeSave(a));
        if (std::string_view(name) == "QUIET") continue;
        long stopAt = std::string_view(name) == "EARLY" ? secondWrite : commit;
        // Real deaths here: the children end with _exit at the stop.
        ASSERT_EQ(inChild([&] {
                      KillingCalls dying(stopAt);
                      SaveSlot(folder, name, dying).write(b);
                  }),
                  kKilled);
    }
    ASSERT_NE(describe(hiddenFiles(folder)), "");

    FolderSaveStore(folder).recover();
    for (const char* name : {"GAME", "\x82T\xE1", "EARLY", "QUIET"})
        EXPECT_EQ(filesOf(folder, cp437ToUtf8(name)), wholeSave(a)) << name;
    EXPECT_EQ(describe(hiddenFiles(folder)), "");
}

TEST_F(SaveFilesTest, TwoGamesSavingOneNameTakeTurns) {
    const SaveFileBytes a = gameA();
    const SaveFileBytes b = gameB();
    const FileSet setA = wholeSave(a), setB = wholeSave(b);
    constexpr int kSaves = 15;
    fs::create_directories(folder);
    std::vector<pid_t> children;
    for (const SaveFileBytes* game : {&a, &b}) {
        pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kSaves; ++i)
                failures += SaveSlot(folder, "BOTH", systemFileCalls()).write(*game) != FileProblem::none;
            _exit(failures);
        }
        children.push_back(pid);
    }
    // A third game loads all the while: each load is one whole game.
    pid_t loader = fork();
    if (loader == 0) {
        int mixed = 0;
        for (int i = 0; i < 3 * kSaves; ++i) {
            ReadSaveFiles read = SaveSlot(folder, "BOTH").read();
            if (read.problem == FileProblem::none && wholeSave(read.files) != setA &&
                wholeSave(read.files) != setB)
                ++mixed;
        }
        _exit(mixed);
    }
    children.push_back(loader);
    // Each child ends with the number of saves that failed or loads that were mixed.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << (pid == loader ? "mixed loads" : "failed saves");
    }
    FileSet last = filesOf(folder, "BOTH");
    EXPECT_TRUE(last == setA || last == setB);
    EXPECT_EQ(describe(hiddenFiles(folder)), "");
}

// The user the tests hand files to, or run as, when a file must belong to
// someone else: created when missing, which needs root. No value without it.
std::optional<passwd> otherUser() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (passwd* p = getpwnam("nebula-other")) return *p;
        if (geteuid() != 0) return std::nullopt;
        // Other tests may be making it at the same moment: look again.
        if (std::system("useradd --system --no-create-home --shell /usr/sbin/nologin nebula-other "
                        ">/dev/null 2>&1") != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Hidden files a save of ours never leaves, each at the name of the journal,
// the lock or a temporary file: the name is refused rather than trusting
// them, nothing is put back or removed on their word, and the slot's note
// says which file stands in the way.
TEST_F(SaveFilesTest, HiddenFilesInTheWayTouchNothingAndAreNamed) {
    const SaveFileBytes a = gameA();
    const SaveFileBytes b = gameB();
    // Journals written whole, as a save killed before its commit leaves
    // them: one would put game A back, one would remove all four files.
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    auto journalOfASaveOver = [&](const FileSet& oldSet, const fs::path& keepAt) {
        const std::vector<std::string> calls = callsOfASave(oldSet, b);
        const auto commit = std::find(calls.begin(), calls.end(), "unlink .GAME.ZRJ") - calls.begin();
        fs::remove_all(folder);
        putFiles(folder, "GAME", oldSet);
        StoppingCalls killed(commit, StoppingCalls::Stop::freeze);
        SaveSlot(folder, "GAME", killed).write(b);
        fs::rename(folder / ".GAME.ZRJ", keepAt);
        fs::remove_all(folder);
        return fileBytes(keepAt);
    };
    const Bytes backToA = journalOfASaveOver(wholeSave(a), elsewhere / "back-to-a");
    const Bytes removeAll = journalOfASaveOver(FileSet{}, elsewhere / "remove-all");

    // The good save of the name is game B. A journal of ours is obeyed: it
    // puts game A back (so the journals above would, if taken).
    const FileSet good = wholeSave(b);
    putFiles(folder, "GAME", good);
    fs::copy_file(elsewhere / "back-to-a", folder / ".GAME.ZRJ");
    EXPECT_EQ(holds(folder, "GAME", wholeSave(a), good), Holds::oldGame);

    const std::optional<passwd> other = otherUser();
    auto ofTheOtherUser = [&](const fs::path& file) {
        ASSERT_EQ(chown(file.c_str(), other->pw_uid, other->pw_gid), 0);
        fs::permissions(file, fs::perms::all);
    };
    struct Case {
        const char* what;
        const char* file;  // the hidden file, after ".GAME"
        std::function<void(const fs::path&)> place;
        const char* why;
        bool loads;  // the name still loads; only saving is kept from it
        bool asRoot = false;
    };
    const Case cases[] = {
        {"journal: a symlink to a journal of game A", ".ZRJ",
         [&](const fs::path& at) { fs::create_symlink(elsewhere / "back-to-a", at); }, "is a symbolic link",
         false},
        {"journal: a symlink to a journal of a first save", ".ZRJ",
         [&](const fs::path& at) { fs::create_symlink(elsewhere / "remove-all", at); }, "is a symbolic link",
         false},
        {"journal: a folder", ".ZRJ", [](const fs::path& at) { fs::create_directory(at); },
         "is not a regular file", false},
        {"lock: a folder", ".ZRL", [](const fs::path& at) { fs::create_directory(at); },
         "is not a regular file", false},
        {"lock: a symlink to where no file is", ".ZRL",
         [&](const fs::path& at) { fs::create_symlink(elsewhere / "made-by-the-lock", at); },
         "is a symbolic link", false},
        {"temporary: a folder", ".ZR2.tmp", [](const fs::path& at) { fs::create_directory(at); },
         "is left over and cannot be removed", true},
        {"journal of game A belonging to another user", ".ZRJ",
         [&](const fs::path& at) {
             fs::copy_file(elsewhere / "back-to-a", at);
             ofTheOtherUser(at);
         },
         "belongs to another user", false, true},
        {"lock belonging to another user", ".ZRL",
         [&](const fs::path& at) {
             writeBytes(at, {});
             ofTheOtherUser(at);
         },
         "belongs to another user", true, true},
    };
    for (const Case& c : cases) {
        if (c.asRoot && (geteuid() != 0 || !other)) {
            std::fprintf(stderr, "skipped '%s': handing a file to another user needs root\n", c.what);
            continue;
        }
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        putFiles(folder, "GAME", good);
        const fs::path file = folder / (".GAME" + std::string(c.file));
        c.place(file);
        const std::string note = "the saved game GAME cannot be used while " + file.string() + " " + c.why;

        {
            SaveSlot loading(folder, "GAME");
            ReadSaveFiles read = loading.read();
            if (c.loads) {
                EXPECT_EQ(read.problem, FileProblem::none);
                EXPECT_EQ(wholeSave(read.files), good);
            } else {
                EXPECT_NE(read.problem, FileProblem::none);
                EXPECT_EQ(loading.note(), note);
            }
        }
        // The start of a game says the same of the name.
        if (!c.loads) {
            EXPECT_EQ(recoverSaveFolder(folder), std::vector<std::string>{note});
        }
        {
            SaveSlot saving(folder, "GAME");
            EXPECT_NE(saving.write(a), FileProblem::none);
            EXPECT_EQ(saving.note(), note);
        }

        EXPECT_EQ(filesOf(folder, "GAME"), good);
        EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << "the file in the way was removed";
        EXPECT_EQ(fileBytes(elsewhere / "back-to-a"), backToA);
        EXPECT_EQ(fileBytes(elsewhere / "remove-all"), removeAll);
        EXPECT_FALSE(fs::exists(elsewhere / "made-by-the-lock"));
    }
}

// A journal that may not be read is not taken for no journal: the name is
// refused and the note says why.
TEST_F(SaveFilesTest, UnreadableJournalRefusesTheName) {
    // Root reads any file: the check runs as another user, in a folder of hers.
    const std::optional<passwd> other = geteuid() == 0 ? otherUser() : std::nullopt;
    if (geteuid() == 0 && !other) GTEST_SKIP() << "no user nebula-other to run as";
    fs::create_directories(folder);
    if (other) {
        fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
        ASSERT_EQ(chown(folder.c_str(), other->pw_uid, other->pw_gid), 0);
    }
    const FileSet good = wholeSave(gameB());
    const fs::path journal = folder / ".GAME.ZRJ";
    auto check = [&] {
        putFiles(folder, "GAME", good);
        writeBytes(journal, {'Z', 'R', 'J', '1'});
        fs::permissions(journal, fs::perms::none);
        SaveSlot slot(folder, "GAME");
        bool refused = slot.read().problem == FileProblem::noPermission &&
                       slot.note() == "the saved game GAME cannot be used while " + journal.string() +
                                          " may not be read or written";
        if (!refused) std::fprintf(stderr, "note: '%s'\n", slot.note().c_str());
        return refused && filesOf(folder, "GAME") == good && fs::exists(journal);
    };
    if (!other) {
        EXPECT_TRUE(check());
        return;
    }
    EXPECT_EQ(inChild([&] {
                  if (setgid(other->pw_gid) != 0 || setuid(other->pw_uid) != 0) _exit(2);
                  _exit(check() ? 0 : 1);
              }),
              0);
}

// A save killed before its commit leaves its lock and its journal: both
// private to their owner, whatever the umask lets through.
TEST_F(SaveFilesTest, LockAndJournalArePrivate) {
    const std::vector<std::string> calls = callsOfASave(wholeSave(gameA()), gameB());
    const auto commit = std::find(calls.begin(), calls.end(), "unlink .GAME.ZRJ") - calls.begin();
    putFiles(folder, "GAME", wholeSave(gameA()));
    mode_t mask = umask(022);
    StoppingCalls killed(commit, StoppingCalls::Stop::freeze);
    SaveSlot(folder, "GAME", killed).write(gameB());
    umask(mask);
    for (const char* hidden : {".GAME.ZRL", ".GAME.ZRJ"}) {
        ASSERT_TRUE(fs::exists(folder / hidden)) << hidden;
        EXPECT_EQ(fs::status(folder / hidden).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << hidden;
    }
}

}  // namespace
}  // namespace nebula
