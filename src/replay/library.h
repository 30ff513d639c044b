// The library of recorded games: every game in a file of its own in the
// folder games/ of the state folder, named by the moment it began (UTC, to
// the millisecond), never overwritten. A file is made only once a game has
// begun, so a start that ends at the title leaves nothing behind. The
// newest games are kept up to a number (NEBULA_GAMES_KEPT, 100 by
// default); older ones are removed, oldest first, except a game that a
// running game holds: the file being written is locked (flock) for as long
// as its game is played. `last-game` and `previous-game` beside games/ are
// symbolic links to the newest game and the one before, made by the game
// itself.
//
// A recording may carry two notes as comment lines (every reader skips
// them): `# game year=Y final=F player=NAME...` when the game has begun,
// and `# end won|quit year=Y` when it is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_state.h"
#include "replay/recorder.h"
#include "replay/recording.h"

namespace nebula {

inline constexpr int kDefaultGamesKept = 100;

// The number of games to keep from the text of its setting: no value when
// it is not a whole number of 1 or more; null text gives the default.
std::optional<int> parseGamesKept(const char* text);

// games/ in the state folder.
std::filesystem::path gamesFolder(const std::filesystem::path& stateFolder);

// The file name of the `n`-th game (1 for the first) begun at `when`.
std::string gameFileName(std::chrono::system_clock::time_point when, int n = 1);

// A file a new game records into: where it is, or why there is none.
struct GameFile {
    RecordingFile file;
    std::filesystem::path path;
};

// Makes the file of a game begun at `when`, holding `start` (the header
// and the events so far): the state folder and games/ are made private to
// their owner (0700, or tightened to it; a folder of another user's is
// refused), the file is new (never over another, 0600), locked, and gets
// its name only once it holds `start`.
// Recordings that older versions left as files named last-game and
// previous-game are first moved into games/, then both names are made
// links to the two newest games. Last, the games past the newest `kept`
// are removed, except those being played. Nothing is written through a
// symbolic link.
GameFile startGameFile(const std::filesystem::path& stateFolder, std::chrono::system_clock::time_point when,
                       int kept, const std::string& start = "");

// Removes the games of the folder (open as `gamesDir`) past the newest
// `kept`, oldest first, except those locked by a running game. Returns the
// number removed.
int pruneGames(int gamesDir, int kept);

// The notes a recording carries about its game.
std::string gameNote(const GameState& s);
std::string endNote(const GameState& s, bool quit);

// What the library knows of one game.
struct GameSummary {
    enum class End { won, quit, cutOff, playing, unknown, damaged };
    std::filesystem::path path;
    std::string when;                  // local time, "2026-12-20 17:45"
    std::vector<std::string> players;  // empty when the recording does not say
    int yearsPlayed = 0;               // year checkpoints
    int firstYear = 0;                 // the first year played (0: not known)
    int lastYear = 0;                  // the last year played to its end
    End end = End::unknown;
    std::string problem;  // why it is damaged
};

// A game's file read through: its notes, its checkpoints and a quit's key.
GameSummary summarizeGame(const std::filesystem::path& file);
// The games of the library, newest first.
std::vector<GameSummary> listGames(const std::filesystem::path& stateFolder);
// The list as `nebula --games` prints it.
std::string formatGameList(const std::vector<GameSummary>& games, const std::filesystem::path& stateFolder);
// The newest game of the library that did not reach its end and that no
// running game holds; no value when there is none.
std::optional<std::filesystem::path> gameToResume(const std::filesystem::path& stateFolder);

// Where a recorded game is taken up: its recording up to there, and the
// length its file is cut to before the game goes on in it. A game that
// ended with a quit is taken up before the key that quit, so at its
// command menu; any other at its last whole line.
struct ResumePoint {
    Recording recording;
    std::uint64_t cut = 0;
    bool quit = false;
    bool ended = false;  // it came to its end: there is nothing to take up
};
// Throws RecordingError for a recording that cannot be played.
ResumePoint findResumePoint(std::istream& in);

// Opens a recording to go on writing into it, locked as a played game's:
// a regular file of this user's, not through a symbolic link, still in its
// folder. `error` is EWOULDBLOCK when a running game holds it.
RecordingFile openToResume(const std::filesystem::path& path);

}  // namespace nebula
