// The settings file: what it holds comes back, a damaged one is named and
// the defaults are used, and it is written whole, private and never through
// a symbolic link.
#include "system/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/binary_run.h"
#include "support/temp_folder.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;

using testing::readText;

// These values have to differ from Settings{}: change() writes nothing when the settings stay the
// same, so the tests that start from the defaults would otherwise see no file written.
Settings unusual() {
    Settings s;
    s.sound = false;
    s.speed = 2.5;
    s.palette = "safe";
    s.windowWidth = 1440;
    s.windowHeight = 1080;
    s.fullScreen = true;
    s.squarePixels = true;
    s.link = 9600;
    return s;
}

TEST(Settings, WhatIsKeptComesBack) {
    testing::TempFolder home("nebula-settings");
    // Neither folder is made here, so change() has to create the missing ones before it can write.
    const fs::path file = home.path() / "config" / "nebula-domination" / "settings";
    {
        SettingsFile first(file);
        EXPECT_EQ(first.settings(), Settings{});
        EXPECT_EQ(first.problem(), "") << "no file is no problem";
        first.change(unusual());
        EXPECT_EQ(first.writeProblem(), "");
    }
    // A second object has no memory of the first, so what it returns must have come from the disk.
    SettingsFile again(file);
    EXPECT_EQ(again.problem(), "");
    EXPECT_EQ(again.settings(), unusual());
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing is left beside it.
    int entries = 0;
    // The settings file is the one entry allowed; a temporary file left by the write would raise
    // the count to 2.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);

    // A file written by hand: comments, blanks, spaces, keys left out.
    std::ofstream(file) << "# mine\n\n  speed=0  \npixels = square\r\nlink = 2400\n";
    SettingsFile byHand(file);
    EXPECT_EQ(byHand.problem(), "");
    // Starts from the defaults because keys the file leaves out, such as sound and palette, keep
    // theirs. The text also covers an equals sign without blanks and a line ending in a carriage
    // return.
    Settings expected;
    expected.speed = 0;
    expected.squarePixels = true;
    expected.link = 2400;
    EXPECT_EQ(byHand.settings(), expected);
    // The argument equals what was just read, so the file must stay byte for byte as typed, odd
    // spacing and comment included.
    byHand.change(expected);
    EXPECT_EQ(readText(file), "# mine\n\n  speed=0  \npixels = square\r\nlink = 2400\n")
        << "unchanged settings are not written";
}

TEST(Settings, ADamagedFileIsNamedAndTheDefaultsAreUsed) {
    testing::TempFolder home("nebula-settings");
    const fs::path file = home.path() / "settings";
    struct Case {
        const char* text;
        const char* said;
    };
    const Case cases[] = {
        {"sound = on\nvolume = 11\n", "line 2: unknown key 'volume'"},
        {"sound = maybe\n", "line 1: 'maybe' is no value for sound"},
        {"speed = -1\n", "line 1: '-1' is no value for speed"},
        {"speed = fast\n", "line 1: 'fast' is no value for speed"},
        {"window-size = 0x800\n", "line 1: '0x800' is no value for window-size"},
        {"window-size = 800x600x2\n", "line 1: '800x600x2' is no value for window-size"},
        {"pixels = round\n", "line 1: 'round' is no value for pixels"},
        {"palette = Safe\n", "line 1: 'Safe' is no value for palette"},
        {"link = 9600 baud\n", "line 1: '9600 baud' is no value for link"},
        {"link = 0\n", "line 1: '0' is no value for link"},
        {"\x7f\x45LF\x01\x02", "line 1: no key = value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before SettingsFile reads it. Truncating removes the previous case's text.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        SettingsFile read(file);
        EXPECT_EQ(read.settings(), Settings{});
        EXPECT_EQ(read.problem(),
                  "the settings in " + file.string() + " are not used (" + c.said + "); the defaults are");
        // Several texts end in a newline, which must not reach the message: it has to stay on one
        // line.
        EXPECT_EQ(read.problem().find('\n'), std::string::npos);
    }
    // Not a file at all, or far too large.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_NE(SettingsFile(file).problem().find("(not a file)"), std::string::npos);
    fs::remove(file);
    // A run of # is a single comment line, so nothing but its length can be the reason to refuse
    // it.
    std::ofstream(file) << std::string(100000, '#');
    EXPECT_NE(SettingsFile(file).problem().find("(too large)"), std::string::npos);
}

TEST(Settings, NoSymbolicLinkIsFollowed) {
    testing::TempFolder home("nebula-settings");
    const fs::path elsewhere = home.path() / "elsewhere";
    std::ofstream(elsewhere) << "speed = 3\n";
    const fs::path folder = home.path() / "nebula-domination";
    fs::create_directory(folder);
    const fs::path file = folder / "settings";
    // The target is well-formed, so a refusal can come only from the link.
    fs::create_symlink(elsewhere, file);
    SettingsFile read(file);
    EXPECT_EQ(read.settings(), Settings{}) << "a link is not read";
    EXPECT_NE(read.problem().find("(a symbolic link)"), std::string::npos) << read.problem();
    read.change(unusual());
    EXPECT_EQ(readText(elsewhere), "speed = 3\n") << "the link's target is untouched";
    EXPECT_FALSE(fs::is_symlink(file)) << "the link was replaced by the file";
    EXPECT_EQ(SettingsFile(file).settings(), unusual());

    // A folder that is a link is not written into.
    const fs::path realFolder = home.path() / "real";
    fs::create_directory(realFolder);
    const fs::path linkedFolder = home.path() / "linked";
    fs::create_directory_symlink(realFolder, linkedFolder);
    // Here the last path component does not exist yet and the link is its parent, so looking at
    // the file alone would not reveal it. The write has to fail and report that through
    // writeProblem().
    SettingsFile throughLink(linkedFolder / "settings");
    throughLink.change(unusual());
    EXPECT_NE(throughLink.writeProblem(), "");
    EXPECT_FALSE(fs::exists(realFolder / "settings"));
}

// The game itself: the options it is given stay, F9 stays switched, and
// a damaged file is named in one line while the game plays on.
TEST(Settings, TheGameKeepsWhatItIsToldAndWhatThePlayerSwitches) {
    testing::TempFolder home("nebula-settings-game");
    const fs::path file = home.path() / "config" / "nebula-domination" / "settings";
    // The keys set up a game, press F9 once and quit, so each run flips the sound exactly one
    // time: off after the first run, on again after the second.
    const std::string game = testing::terminalBytes("|N|1|AL|ADM|50|0|Y|<F9><AltQ>||");
    testing::GameRun run = testing::runGame(
        home.path(), {"--lines", "--speed", "0", "--palette", "safe", "--link", "9600"}, game);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string problem;
    std::optional<Settings> kept = parseSettings(readText(file), problem);
    ASSERT_TRUE(kept) << problem;
    EXPECT_EQ(kept->speed, 0);
    EXPECT_EQ(kept->palette, "safe");
    EXPECT_EQ(kept->link, 9600);
    EXPECT_FALSE(kept->sound) << "F9 switched the sound off";

    // The next game starts from them: muted, at speed 0 (a whole game at
    // speed 1 would take minutes), and with F9 the sound is on again.
    run = testing::runGame(home.path(), {"--lines"}, game);
    ASSERT_EQ(run.status, 0) << run.err;
    kept = parseSettings(readText(file), problem);
    ASSERT_TRUE(kept) << problem;
    EXPECT_TRUE(kept->sound);
    EXPECT_EQ(kept->speed, 0);

    std::ofstream(file, std::ios::trunc) << "speed = 1\nspeed = lightning\n";
    run = testing::runGame(home.path(), {"--lines", "--speed", "0"}, game);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "nebula: the settings in " + file.string() +
                           " are not used (line 2: 'lightning' is no value for speed); the defaults are\n");
}

}  // namespace
}  // namespace nebula
