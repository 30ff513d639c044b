// The settings that stay from one game to the next: sound, speed,
// palette, the link's rate, and the window's size, full screen and pixel shape. They live in
// a small text file (folders.h: defaultSettingsFile), one `key = value` a
// line, read at the start; the command line's options win over it and are
// kept, and so is what the game changes (F9, the window's size).
//
// A file that cannot be read as settings never stops the game: it is named
// in one line and the defaults are used. The file is written whole or not
// at all (a file beside it, then renamed over it), private to its owner,
// and never through a symbolic link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nebula {

struct Settings {
    bool sound = true;
    double speed = 1;
    std::string palette = "pc";
    // The window's size in the display's points; 0 x 0 lets the window
    // choose (the largest whole multiple of the picture that fits).
    int windowWidth = 0;
    int windowHeight = 0;
    bool fullScreen = false;
    bool squarePixels = false;
    // The link to the player's terminal in bytes per second; 0: read from
    // the line's speed ("auto").
    double link = 0;
    bool operator==(const Settings&) const = default;
};

// What the command line asked for, each only when it was given: these win
// over the file's settings, and are kept in it.
struct SettingsGiven {
    std::optional<bool> sound;
    std::optional<double> speed;
    std::optional<std::string> palette;
    std::optional<bool> squarePixels;
    std::optional<double> link;
    Settings over(Settings settings) const;
};

// A link's rate in bytes per second: a number from 10 to 10^9.
std::optional<double> linkRateOf(const std::string& value);

// Settings as the file holds them.
std::string settingsText(const Settings& settings);
// The settings of a file's text, or no value with why not in `problem`
// ("line 3: ..."). Blank lines and lines starting with # are comments;
// keys left out keep their defaults.
std::optional<Settings> parseSettings(std::string_view text, std::string& problem);

// The settings file of one player: read once, written again whenever the
// settings change.
class SettingsFile {
public:
    // Reads `path`. A file that is not there gives the defaults quietly.
    explicit SettingsFile(std::filesystem::path path);

    const Settings& settings() const { return settings_; }
    // Why the file's settings were not used (one line, the file named);
    // empty when they were, or when there is no file.
    const std::string& problem() const { return problem_; }
    // Keeps `settings` in the file when they differ from those read (or
    // last kept). What went wrong, if anything, is in writeProblem().
    void change(const Settings& settings);
    const std::string& writeProblem() const { return writeProblem_; }

private:
    std::filesystem::path path_;
    Settings settings_;
    std::string problem_;
    std::string writeProblem_;
};

// Writes `text` to `path` through a new file in the same folder renamed
// over it: the folder made if missing (0700), the file 0600, no symbolic
// link followed. An errno, 0 when it went well.
int writeFileSafely(const std::filesystem::path& path, std::string_view text);

}  // namespace nebula
