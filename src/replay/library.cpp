#include "replay/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace nebula {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGames = "games";
constexpr const char* kLastGame = "last-game";
constexpr const char* kPreviousGame = "previous-game";
// "2026-12-20-174503.123": the moment a game began, in UTC.
constexpr std::size_t kMomentLength = 21;
constexpr std::string_view kSuffix = ".rec";

// A game's place in time: its moment, then its number within the moment.
struct GameKey {
    std::string moment;
    int n = 1;
    // Written out: the browser build's library has no <=> for strings.
    bool operator<(const GameKey& other) const {
        return moment != other.moment ? moment < other.moment : n < other.n;
    }
    bool operator==(const GameKey& other) const = default;
};

bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The key of a game's file name; no value for any other name.
std::optional<GameKey> keyOf(std::string_view name) {
    if (name.size() < kMomentLength + kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
    std::string_view moment = name.substr(0, kMomentLength);
    for (std::size_t i = 0; i < moment.size(); ++i) {
        char want = i == 4 || i == 7 || i == 10 ? '-' : i == 17 ? '.' : '0';
        if (want == '0' ? !(moment[i] >= '0' && moment[i] <= '9') : moment[i] != want) return std::nullopt;
    }
    std::string_view rest = name.substr(kMomentLength, name.size() - kMomentLength - kSuffix.size());
    GameKey key{std::string(moment), 1};
    if (!rest.empty()) {
        if (rest[0] != '-' || !digits(rest.substr(1)) || rest.size() > 6) return std::nullopt;
        key.n = std::atoi(std::string(rest.substr(1)).c_str());
        if (key.n < 2) return std::nullopt;
    }
    return key;
}

struct Entry {
    GameKey key;
    std::string name;
};

// The games in the folder open as `dir`, oldest first: regular files with
// a game's name (links and anything else are no game of ours).
std::vector<Entry> gamesIn(int dir) {
    std::vector<Entry> out;
    int copy = ::dup(dir);
    if (copy < 0) return out;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return out;
    }
    ::rewinddir(listing);
    while (dirent* d = ::readdir(listing)) {
        std::optional<GameKey> key = keyOf(d->d_name);
        if (!key) continue;
        struct stat info {};
        if (::fstatat(dir, d->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        out.push_back({*key, d->d_name});
    }
    ::closedir(listing);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return out;
}

// Opens the folder `name` in `parent` (made if missing) as a private
// folder of this user's; -1 with `error` set otherwise.
int openPrivateFolder(int parent, const char* name, int flags, int& error) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        error = errno;
        return -1;
    }
    int dir = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (dir < 0) {
        error = errno;
        return -1;
    }
    struct stat info {};
    // Each step that fails says why in errno; the branches alike are steps apart.
    if (::fstat(dir, &info) != 0) {  // NOLINT(bugprone-branch-clone)
        error = errno;
    } else if (info.st_uid != ::geteuid()) {
        error = EPERM;
    } else if ((info.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0) {
        error = errno;
    } else {
        return dir;
    }
    ::close(dir);
    return -1;
}

// Moves `from` in `fromDir` to `to` in `toDir`, never over a file there.
bool moveWithoutReplacing(int fromDir, const char* from, int toDir, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(fromDir, from, toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system that cannot rename so: a second name, then the old one goes.
    if (::linkat(fromDir, from, toDir, to.c_str(), 0) != 0) return false;
    ::unlinkat(fromDir, from, 0);
    return true;
}

// A recording an older version left as a file under `name` goes into
// games/, named by the moment it was last written.
void adoptOldRecording(int stateDir, const char* name, int gamesDir) {
    struct stat info {};
    if (::fstatat(stateDir, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    auto when =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    for (int n = 1; n < 1000; ++n) {
        if (moveWithoutReplacing(stateDir, name, gamesDir, gameFileName(when, n))) return;
        if (errno != EEXIST) return;
    }
}

// Makes `name` in `dir` a symbolic link to `target`, in place of a link
// that was there (or nothing); anything else under that name stays.
void pointLink(int dir, const fs::path& folder, const char* name, const std::string& target) {
    struct stat info {};
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(info.st_mode)) return;
    const std::string temporary = joined({".", name, ".", std::to_string(::getpid())});
    ::unlinkat(dir, temporary.c_str(), 0);
#ifdef __EMSCRIPTEN__
    // The browser's file system makes links by path only; the page is its
    // only user, so nothing can swap the folder meanwhile.
    if (::symlink(target.c_str(), (folder / temporary).c_str()) != 0) return;
#else
    (void)folder;
    if (::symlinkat(target.c_str(), dir, temporary.c_str()) != 0) return;
#endif
    // The new link replaces the name at once; a link is replaced, never followed.
    if (::renameat(dir, temporary.c_str(), dir, name) != 0) ::unlinkat(dir, temporary.c_str(), 0);
}

bool lockedByAnother(int fd) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        std::size_t end = line.find(' ');
        out.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return out;
}

// The command menu's quit: Alt-Q, or Ctrl-P, whose code the menu takes alike.
bool isQuitKey(const std::vector<std::string_view>& w) {
    return w.size() == 3 && w[1] == "key" && (w[2] == "ALT-Q" || w[2] == "%10");
}

// "2026-12-20 17:45" in local time, from a game's moment.
std::string localTimeOf(const std::string& moment) {
    std::tm utc{};
    auto number = [&](std::size_t at, std::size_t length) {
        return std::atoi(moment.substr(at, length).c_str());
    };
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(5, 2) - 1;
    utc.tm_mday = number(8, 2);
    utc.tm_hour = number(11, 2);
    utc.tm_min = number(13, 2);
    utc.tm_sec = number(15, 2);
    std::time_t t = ::timegm(&utc);
    std::tm local{};
    char text[32] = "";
    if (::localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the file of a game begun at `when` in `gamesDir`, holding `start`
// and locked, under the first free name of that moment (`name`). The file
// is written before it gets its name, so that a game killed meanwhile
// leaves nothing; where the file system cannot, it is made under its name
// at once. -1 with `error` set when there is none.
int placeNewGame(int gamesDir, std::chrono::system_clock::time_point when, const std::string& start,
                 std::string& name, int& error) {
    int fd = ::openat(gamesDir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Held until the file is closed: the game is being played.
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (!writeAll(fd, start)) {
            error = errno != 0 ? errno : EIO;
            ::close(fd);
            return -1;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int n = 1; n < 1000; ++n) {
            name = gameFileName(when, n);
            if (::linkat(AT_FDCWD, self.c_str(), gamesDir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
            if (errno != EEXIST) break;
        }
        int why = errno;
        ::close(fd);
        // Without /proc to name it by, it is made under its name below.
        if (why != ENOENT) {
            error = why;
            return -1;
        }
    }
    for (int n = 1; n < 1000; ++n) {
        name = gameFileName(when, n);
        fd = ::openat(gamesDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) break;
        if (errno != EEXIST) break;
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, start)) {
        error = errno != 0 ? errno : EIO;
        ::close(fd);
        return -1;
    }
    return fd;
}

int numberOr(std::string_view text, int otherwise) {
    if (!digits(text) || text.size() > 6) return otherwise;
    return std::atoi(std::string(text).c_str());
}

}  // namespace

std::optional<int> parseGamesKept(const char* text) {
    if (text == nullptr || *text == '\0') return kDefaultGamesKept;
    std::string_view value(text);
    if (!digits(value) || value.size() > 9) return std::nullopt;
    int n = std::atoi(text);
    if (n < 1) return std::nullopt;
    return n;
}

fs::path gamesFolder(const fs::path& stateFolder) { return stateFolder / kGames; }

std::string gameFileName(std::chrono::system_clock::time_point when, int n) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return joined({text, n > 1 ? "-" : "", n > 1 ? std::to_string(n) : "", kSuffix});
}

GameFile startGameFile(const fs::path& stateFolder, std::chrono::system_clock::time_point when, int kept,
                       const std::string& start) {
    GameFile out;
    std::error_code ignored;
    fs::path parent = stateFolder.has_parent_path() ? stateFolder.parent_path() : fs::path(".");
    fs::create_directories(parent, ignored);
    int parentDir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentDir < 0) {
        out.file.error = errno;
        return out;
    }
    // All that follows goes through the folders as opened, so that neither
    // can be swapped for another one half-way.
    int error = 0;
    int stateDir = openPrivateFolder(parentDir, stateFolder.filename().c_str(), 0, error);
    ::close(parentDir);
    if (stateDir < 0) {
        out.file.error = error;
        return out;
    }
    int gamesDir = openPrivateFolder(stateDir, kGames, O_NOFOLLOW, error);
    if (gamesDir < 0) {
        ::close(stateDir);
        out.file.error = error;
        return out;
    }
    adoptOldRecording(stateDir, kPreviousGame, gamesDir);
    adoptOldRecording(stateDir, kLastGame, gamesDir);

    std::string name;
    out.file.fd = placeNewGame(gamesDir, when, start, name, error);
    if (out.file.fd < 0) {
        out.file.error = error;
    } else {
        out.path = gamesFolder(stateFolder) / name;
        std::vector<Entry> games = gamesIn(gamesDir);
        pointLink(stateDir, stateFolder, kLastGame, joined({kGames, "/", name}));
        for (auto g = games.rbegin(); g != games.rend(); ++g) {
            if (g->name == name) continue;
            pointLink(stateDir, stateFolder, kPreviousGame, joined({kGames, "/", g->name}));
            break;
        }
        pruneGames(gamesDir, kept);
    }
    ::close(gamesDir);
    ::close(stateDir);
    return out;
}

int pruneGames(int gamesDir, int kept) {
    std::vector<Entry> games = gamesIn(gamesDir);
    if (kept < 1) kept = 1;
    int removed = 0;
    for (std::size_t i = 0; i + static_cast<std::size_t>(kept) < games.size(); ++i) {
        int fd = ::openat(gamesDir, games[i].name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A game that holds its file is still being played: it stays. Held
        // here, the file cannot be taken up by another game while it goes.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(gamesDir, games[i].name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

std::string gameNote(const GameState& s) {
    std::string note =
        joined({"# game year=", std::to_string(s.year), " final=", std::to_string(s.finalYear)});
    for (int p = 1; p <= s.humanCount && p <= kMaxHumans; ++p)
        note += " player=" + nameToken(s.player(p).name.str());
    return note;
}

std::string endNote(const GameState& s, bool quit) {
    return joined({"# end ", quit ? "quit" : "won", " year=", std::to_string(s.year)});
}

GameSummary summarizeGame(const fs::path& file) {
    GameSummary g;
    g.path = file;
    if (std::optional<GameKey> key = keyOf(file.filename().string())) g.when = localTimeOf(key->moment);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        g.end = GameSummary::End::damaged;
        g.problem = "cannot be read";
        return g;
    }
    bool noted = false, won = false, quit = false;
    try {
        RecordingLines lines(in);
        bool cutShort = false;
        std::optional<std::string_view> first = lines.next(cutShort);
        if (!first) throw RecordingError("the recording is empty");
        parseRecordingHeader(*first);
        while (std::optional<std::string_view> line = lines.next(cutShort)) {
            std::vector<std::string_view> w = words(*line);
            if (w.empty()) continue;
            if (w[0] == "#") {
                if (w.size() >= 2 && w[1] == "game") {
                    noted = true;
                    g.players.clear();
                    for (std::size_t i = 2; i < w.size(); ++i) {
                        if (!w[i].starts_with("player=")) continue;
                        g.players.push_back(nameFromToken(w[i].substr(7)).value_or("?"));
                    }
                } else if (w.size() >= 3 && w[1] == "end") {
                    won = won || w[2] == "won";
                    quit = quit || w[2] == "quit";
                }
                continue;
            }
            if (w.size() == 4 && w[1] == "year") {
                int year = numberOr(w[2], 0);
                if (g.yearsPlayed++ == 0) g.firstYear = year;
                g.lastYear = year;
            } else if (isQuitKey(w)) {
                quit = true;
            }
        }
    } catch (const RecordingError& e) {
        g.end = GameSummary::End::damaged;
        g.problem = e.what();
        return g;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool playing = fd >= 0 && lockedByAnother(fd);
    if (fd >= 0) ::close(fd);
    using End = GameSummary::End;
    // A game stopped during its setup has keys but neither its note nor a
    // year yet; one of an older version, without notes, has years.
    const bool cutOff = noted || g.yearsPlayed == 0;
    g.end = playing ? End::playing : won ? End::won : quit ? End::quit : cutOff ? End::cutOff : End::unknown;
    return g;
}

std::vector<GameSummary> listGames(const fs::path& stateFolder) {
    std::vector<GameSummary> out;
    int dir = ::open(gamesFolder(stateFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return out;
    std::vector<Entry> games = gamesIn(dir);
    ::close(dir);
    for (auto g = games.rbegin(); g != games.rend(); ++g)
        out.push_back(summarizeGame(gamesFolder(stateFolder) / g->name));
    return out;
}

std::string formatGameList(const std::vector<GameSummary>& games, const fs::path& stateFolder) {
    if (games.empty()) return joined({"no games recorded in ", gamesFolder(stateFolder).string(), "\n"});
    auto endText = [](GameSummary::End end) {
        switch (end) {
            case GameSummary::End::won:
                return "won";
            case GameSummary::End::quit:
                return "quit";
            case GameSummary::End::cutOff:
                return "cut off";
            case GameSummary::End::playing:
                return "playing";
            case GameSummary::End::damaged:
                return "damaged";
            case GameSummary::End::unknown:
                break;
        }
        return "?";
    };
    struct Row {
        std::string when, end, years, players, file;
    };
    std::vector<Row> rows{{"WHEN", "END", "YEARS", "PLAYERS", "FILE"}};
    for (const GameSummary& g : games) {
        Row r;
        r.when = g.when;
        r.end = endText(g.end);
        if (g.yearsPlayed > 0) {
            r.years = joined({std::to_string(g.yearsPlayed), g.yearsPlayed == 1 ? " year (" : " years (",
                              std::to_string(g.firstYear), "-", std::to_string(g.lastYear), ")"});
        } else {
            r.years = "0 years";
        }
        for (const std::string& name : g.players) {
            if (!r.players.empty()) r.players += ", ";
            // Code page 437 beyond ASCII is not this terminal's.
            for (char c : name) r.players += static_cast<unsigned char>(c) < 0x80 && c >= ' ' ? c : '?';
        }
        if (g.players.empty()) r.players = "-";
        r.file = g.path.string();
        rows.push_back(std::move(r));
    }
    std::size_t widths[4] = {0, 0, 0, 0};
    for (const Row& r : rows) {
        widths[0] = std::max(widths[0], r.when.size());
        widths[1] = std::max(widths[1], r.end.size());
        widths[2] = std::max(widths[2], r.years.size());
        widths[3] = std::max(widths[3], r.players.size());
    }
    std::string out;
    for (const Row& r : rows) {
        const std::string* cells[4] = {&r.when, &r.end, &r.years, &r.players};
        for (std::size_t i = 0; i < 4; ++i) {
            out += *cells[i];
            out.append(widths[i] - cells[i]->size() + 2, ' ');
        }
        out += r.file;
        out += '\n';
    }
    return out;
}

std::optional<fs::path> gameToResume(const fs::path& stateFolder) {
    for (const GameSummary& g : listGames(stateFolder)) {
        if (g.end == GameSummary::End::cutOff || g.end == GameSummary::End::quit) return g.path;
    }
    return std::nullopt;
}

ResumePoint findResumePoint(std::istream& in) {
    ResumePoint point;
    RecordingLines lines(in);
    bool cutShort = false;
    std::optional<std::string_view> first = lines.next(cutShort);
    if (!first) throw RecordingError("the recording is empty");
    parseRecordingHeader(*first);
    if (cutShort) throw RecordingError("damaged recording: its first line is cut short");
    std::string kept(*first);
    kept += '\n';
    std::optional<std::uint64_t> quitAt;
    while (std::optional<std::string_view> line = lines.next(cutShort)) {
        // A last line cut short was being written when the game stopped.
        if (cutShort) break;
        std::vector<std::string_view> w = words(*line);
        if (isQuitKey(w)) quitAt = kept.size();
        if (w.size() >= 3 && w[0] == "#" && w[1] == "end" && w[2] == "won") point.ended = true;
        kept.append(*line);
        kept += '\n';
    }
    if (quitAt) {
        kept.resize(*quitAt);
        point.quit = true;
    }
    point.cut = kept.size();
    std::istringstream text(kept);
    point.recording = parseRecording(text);
    return point;
}

RecordingFile openToResume(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {  // NOLINT(bugprone-branch-clone): each step's own failure
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    } else if (info.st_uid != ::geteuid()) {
        error = EPERM;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
    } else if (::fstat(fd, &info) != 0 || info.st_nlink == 0) {
        // Removed from the library just before it was locked.
        error = ENOENT;
    }
    if (error != 0) {
        ::close(fd);
        return {-1, error};
    }
    return {fd, 0};
}

}  // namespace nebula
