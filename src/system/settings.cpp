/*
 * Turns settings into text and back, and keeps them in a file. SettingsFile reads the file once in
 * its constructor, passes the text to parseSettings, and holds either the parsed values or the
 * defaults with a reason in problem_. A later change() formats the new values with settingsText
 * and hands them to writeFileSafely, which replaces the file by a rename. The small parsers at the
 * top return no value, or false, on bad input, and parseSettings turns that into a message with
 * the line number.
 */
#include "system/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/palette.h"

namespace nebula {

namespace {

constexpr std::size_t kLargestFile = std::size_t{64} * 1024;  // far more than the settings ever take

std::string trimmed(std::string_view text) {
    // Carriage returns count as blanks, so a file with CRLF line ends reads the same.
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<bool> onOff(const std::string& value) {
    if (value == "on") return true;
    if (value == "off") return false;
    return std::nullopt;
}

std::string number(double value) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 1 is written as "1" and 1000000 as
    // "1e+06", a form strtod reads back.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::optional<double> speedOf(const std::string& value) {
    if (value.empty()) return std::nullopt;
    char* end = nullptr;
    double x = std::strtod(value.c_str(), &end);
    // Text left after the number is refused, as in "2x". Writing !(x >= 0) instead of x < 0 also
    // refuses NaN, for which every comparison is false; infinity fails the upper limit.
    if (*end != '\0' || !(x >= 0) || x > 1e6) return std::nullopt;
    return x;
}

// Bytes per second, or "auto" (0).
std::optional<double> linkOf(const std::string& value) {
    if (value == "auto") return 0.0;
    return linkRateOf(value);
}

// "WIDTHxHEIGHT", each 1 to 100000, or "auto" (0 x 0).
bool sizeOf(const std::string& value, int& width, int& height) {
    if (value == "auto") {
        width = height = 0;
        return true;
    }
    unsigned w = 0;
    unsigned h = 0;
    char tail = 0;
    // The extra %c catches anything after the height: "800x600" converts two items and passes,
    // "800x600p" converts three and is refused. The outputs are set only on success.
    if (std::sscanf(value.c_str(), "%ux%u%c", &w, &h, &tail) != 2) return false;
    if (w < 1 || h < 1 || w > 100000 || h > 100000) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool paletteName(const std::string& value) { return paletteNamed(value) != nullptr; }

std::string errorText(int error) { return std::generic_category().message(error); }

}  // namespace

std::optional<double> linkRateOf(const std::string& value) {
    if (value.empty()) return std::nullopt;
    char* end = nullptr;
    double x = std::strtod(value.c_str(), &end);
    // The lower limit of 10 keeps 0 out, so a typed number can never be taken for the 0 that
    // stands for "auto".
    if (*end != '\0' || !(x >= 10) || x > 1e9) return std::nullopt;
    return x;
}

// Works on its own copy of the settings. Window size and full screen have no counterpart here, so
// they pass through unchanged.
Settings SettingsGiven::over(Settings s) const {
    if (sound) s.sound = *sound;
    if (speed) s.speed = *speed;
    if (palette) s.palette = *palette;
    if (squarePixels) s.squarePixels = *squarePixels;
    if (link) s.link = *link;
    return s;
}

// Whatever is written here must be accepted by parseSettings, key by key; a new setting needs a
// line here and a branch there, or the next start refuses the file as having an unknown key.
std::string settingsText(const Settings& s) {
    std::string size =
        s.windowWidth > 0 ? std::to_string(s.windowWidth) + "x" + std::to_string(s.windowHeight) : "auto";
    return "# NEBULA DOMINATION's settings, kept by the game: one key = value a line.\n"
           "sound = " +
           std::string(s.sound ? "on" : "off") + "\nspeed = " + number(s.speed) + "\npalette = " + s.palette +
           "\nwindow-size = " + size + "\nfull-screen = " + (s.fullScreen ? "on" : "off") +
           "\npixels = " + (s.squarePixels ? "square" : "4:3") +
           "\nlink = " + (s.link > 0 ? number(s.link) : std::string("auto")) + "\n";
}

// One bad line rejects the whole text, so a caller never gets half the settings. When a key comes
// twice, the later line wins.
std::optional<Settings> parseSettings(std::string_view text, std::string& problem) {
    Settings s;
    int lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // The last line may lack its newline; `at` then lands past the end and stops the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        auto fail = [&](const std::string& why) {
            problem = "line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        };
        if (line.empty() || line[0] == '#') continue;
        // Only the first equals sign splits the line; later ones belong to the value.
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) return fail("no key = value");
        const std::string key = trimmed(std::string_view(line).substr(0, equals));
        const std::string value = trimmed(std::string_view(line).substr(equals + 1));
        bool good = true;
        if (key == "sound") {
            auto on = onOff(value);
            good = on.has_value();
            if (good) s.sound = *on;
        } else if (key == "speed") {
            auto speed = speedOf(value);
            good = speed.has_value();
            if (good) s.speed = *speed;
        } else if (key == "palette") {
            good = paletteName(value);
            if (good) s.palette = value;
        } else if (key == "window-size") {
            good = sizeOf(value, s.windowWidth, s.windowHeight);
        } else if (key == "full-screen") {
            auto on = onOff(value);
            good = on.has_value();
            if (good) s.fullScreen = *on;
        } else if (key == "link") {
            auto link = linkOf(value);
            good = link.has_value();
            if (good) s.link = *link;
        } else if (key == "pixels") {
            good = value == "square" || value == "4:3";
            // A bad value also sets this, but the failure below discards `s` entirely.
            s.squarePixels = value == "square";
        } else {
            return fail("unknown key '" + key + "'");
        }
        if (!good) return fail(std::string("'").append(value).append("' is no value for ").append(key));
    }
    return s;
}

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {
    auto damaged = [this](const std::string& why) {
        // A non-empty problem_ also serves as the failure flag that stops the constructor before
        // parsing.
        problem_ = "the settings in " + path_.string() + " are not used (" + why + "); the defaults are";
    };
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer; the type
    // check below then refuses it. O_NOFOLLOW makes a symbolic link at the path fail with ELOOP.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return;
        damaged(errno == ELOOP ? "a symbolic link" : errorText(errno));
        return;
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) != 0) {
        damaged(errorText(errno));
    } else if (!S_ISREG(info.st_mode)) {
        damaged("not a file");
    } else if (static_cast<std::size_t>(info.st_size) > kLargestFile) {
        damaged("too large");
    } else {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                damaged(errorText(errno));
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<std::size_t>(n));
            // Checked again while reading, since the file can grow after fstat gave its size.
            if (text.size() > kLargestFile) {
                damaged("too large");
                break;
            }
        }
    }
    ::close(fd);
    if (!problem_.empty()) return;
    std::string why;
    if (std::optional<Settings> read = parseSettings(text, why)) {
        settings_ = *read;
    } else {
        damaged(why);
    }
}

void SettingsFile::change(const Settings& settings) {
    // The same as the file's, or as the defaults in place of a damaged or
    // missing one: nothing to write.
    if (settings == settings_) return;
    // The new values hold in memory even when writing them fails.
    settings_ = settings;
    if (int error = writeFileSafely(path_, settingsText(settings_))) {
        writeProblem_ = "cannot keep the settings in " + path_.string() + ": " + errorText(error);
        return;
    }
    writeProblem_.clear();
}

int writeFileSafely(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path folder = path.parent_path();
    std::error_code ignored;
    // Only the folders above the last one are made here, with ordinary permissions. An error can
    // be ignored because the mkdir below then fails and reports one.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    // The later steps work relative to this descriptor, so they all act on the same folder even if
    // its path is renamed meanwhile.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return errno;
    struct stat info {};
    int error = 0;
    if (::fstat(dir, &info) != 0) {
        error = errno;
    } else if (info.st_uid != ::geteuid()) {
        error = EPERM;
    }
    const std::string name = path.filename().string();
    // For "settings" and process 42 this is ".settings.42", so two running games do not share a
    // temporary file.
    const std::string temporary = "." + name + "." + std::to_string(::getpid());
    int fd = -1;
    if (error == 0) {
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A leftover with the same name, say from a process that died midway, is removed and the
        // creation tried once more. O_EXCL ensures that the file opened is a new one.
        if (fd < 0 && errno == EEXIST && ::unlinkat(dir, temporary.c_str(), 0) == 0)
            fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) error = errno;
    }
    if (fd >= 0) {
        // write may take only part of the text, so the loop goes on from `done`; an interrupted
        // call is simply repeated.
        for (std::size_t done = 0; done < text.size() && error == 0;) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                error = errno;
            }
        }
        // The data must be on disk before the rename; otherwise a power failure could leave the
        // final name on an incomplete file.
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0 && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) error = errno;
        // A failure removes the temporary file and leaves the old one in place. After success the
        // folder is synced too, so that the rename itself lasts.
        if (error != 0) {
            ::unlinkat(dir, temporary.c_str(), 0);
        } else {
            ::fsync(dir);
        }
    }
    ::close(dir);
    return error;
}

}  // namespace nebula
