// NEBULA DOMINATION: command line, then the game on the terminal or in its window.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/version.h"
#include "replay/library.h"
#include "replay/session.h"
#include "seats/seats_device.h"
#include "seats/table.h"
#include "sound/sound.h"
#include "sound/speaker.h"
#include "system/folders.h"
#include "system/signal_watcher.h"
#include "terminal/terminal_device.h"
#include "window/window_device.h"

namespace {

constexpr const char* kUsage =
    "Usage: nebula [--seed N] [--mute] [--window] [--square-pixels] [--record FILE]\n"
    "              [--replay FILE [--check | --year N]] [--resume [FILE]] [--games]\n"
    "              [--speed X] [--host | --join [--seat N]] [--table PATH]\n"
    "              [--help] [--version]\n"
    "A turn-based space-strategy game for one to four players against the computer.\n"
    "\n"
    "  --seed N       seed the random source with N instead of the clock\n"
    "  --mute         start with the sound off (F9 switches it during a turn)\n"
    "  --window       play in a window of its own, the PC's text screen in its own font\n"
    "                 (started without a terminal, the game opens its window by itself)\n"
    "  --square-pixels  in the window, show the dots square instead of in 4:3\n"
    "  --record FILE  record the game into FILE (otherwise each game is kept in\n"
    "                 $XDG_STATE_HOME/nebula-domination/games, the last as last-game)\n"
    "  --replay FILE  play a recorded game again: Space pauses and goes on, + and -\n"
    "                 change the speed, Y jumps to the start of a year, Esc takes\n"
    "                 over and plays on live, q quits\n"
    "  --year N       with --replay: start at the start of year N\n"
    "  --check        with --replay: replay without a screen at full speed and check\n"
    "                 every year against the recording (exit 3 at the first difference)\n"
    "  --speed X      every pause lasts 1/X of its time (2 twice as fast, 0 no pauses\n"
    "                 and no sound); the default is 1\n"
    "  --host         play from several terminals: each player sits down with --join\n"
    "  --join         sit down at a game hosted on this machine, with this terminal\n"
    "  --seat N       with --join: take back seat N after leaving the game\n"
    "  --table PATH   the socket where players sit down (default\n"
    "                 $XDG_RUNTIME_DIR/nebula-domination/table)\n"
    "  --games        list the recorded games, newest first, and exit\n"
    "  --resume [FILE]  take up the newest game that did not reach its end (or the\n"
    "                 game of FILE) where it stopped and play on, in the same file\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Keys of a turn:\n"
    "  F1   send ships (attack)          F6      your fleets under way (orders)\n"
    "  F2   probe a planet               F7      ship logs\n"
    "  F3   distance between planets     F8      probe history\n"
    "  F4   galactic starscan            F9      sound on or off\n"
    "  F5   inventory status             F10     end the turn\n"
    "  Alt-S  save the game              Alt-Q   quit the game\n"
    "  Ctrl-L redraws the screen. Every answer to a prompt ends with Enter;\n"
    "  planet letters and Y/N answers are typed in capitals.\n";

// --- Recording, replay and speed ----------------------------------------
struct RecordingOptions {
    std::optional<std::string> record;
    std::optional<std::string> replay;
    bool check = false;
    std::optional<int> year;
    double speed = 1;
};

[[noreturn]] void badOption(const std::string& message) {
    std::fprintf(stderr, "nebula: %s\n", message.c_str());
    std::exit(2);
}

// The value of `--name VALUE` or `--name=VALUE` at argv[i], or no value
// when argv[i] is another option.
std::optional<std::string> optionValue(int argc, char** argv, int& i, std::string_view name) {
    std::string_view arg = argv[i];
    if (arg == name) {
        if (i + 1 >= argc) badOption(std::string(name) + " needs a value");
        return std::string(argv[++i]);
    }
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
        return std::string(arg.substr(name.size() + 1));
    return std::nullopt;
}

// Takes the recording option at argv[i], if it is one.
bool takeRecordingOption(int argc, char** argv, int& i, RecordingOptions& out) {
    if (std::string_view(argv[i]) == "--check") {
        out.check = true;
    } else if (auto file = optionValue(argc, argv, i, "--record")) {
        out.record = *file;
    } else if (auto played = optionValue(argc, argv, i, "--replay")) {
        out.replay = *played;
    } else if (auto year = optionValue(argc, argv, i, "--year")) {
        char* end = nullptr;
        long n = std::strtol(year->c_str(), &end, 10);
        if (year->empty() || *end != '\0' || n < 1 || n > 99999)
            badOption("--year needs a year of the game, not '" + *year + "'");
        out.year = static_cast<int>(n);
    } else if (auto value = optionValue(argc, argv, i, "--speed")) {
        char* end = nullptr;
        double x = std::strtod(value->c_str(), &end);
        if (value->empty() || *end != '\0' || !(x >= 0) || x > 1e6)
            badOption("--speed needs a number of 0 or more (1 is the game as designed), not '" + *value +
                      "'");
        out.speed = x;
    } else {
        return false;
    }
    return true;
}
// -------------------------------------------------------------------------

// --- The window: its options and when it is chosen ---------------------
struct WindowChoice {
    bool asked = false;  // --window
    nebula::WindowOptions options;
};

bool parseWindowOption(std::string_view arg, WindowChoice& window) {
    if (arg == "--window") {
        window.asked = true;
    } else if (arg == "--square-pixels") {
        window.options.squarePixels = true;
    } else {
        return false;
    }
    return true;
}

// The window when asked for, or when there is no terminal to play in but a
// display to open a window on (the game started from a desktop menu).
bool useWindow(const WindowChoice& window) {
    if (window.asked) return true;
    return (!isatty(0) || !isatty(1)) && nebula::displayAvailable();
}
// ---------------------------------------------------------------------------

// --- Playing from several terminals: options --------------------------
struct TableOptions {
    bool host = false;
    bool join = false;
    int seat = 0;
    std::string path;  // empty: the default table
};

// Takes argv[i] (and its value) when it is a table option.
bool parseTableOption(int argc, char** argv, int& i, TableOptions& table) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::string {
        if (arg.size() > name.size() && arg[name.size()] == '=')
            return std::string(arg.substr(name.size() + 1));
        if (i + 1 >= argc) {
            std::fprintf(stderr, "nebula: %.*s needs a value\n", static_cast<int>(name.size()), name.data());
            std::exit(2);
        }
        return argv[++i];
    };
    if (arg == "--host") {
        table.host = true;
    } else if (arg == "--join") {
        table.join = true;
    } else if (arg == "--table" || arg.starts_with("--table=")) {
        table.path = value("--table");
    } else if (arg == "--seat" || arg.starts_with("--seat=")) {
        std::string n = value("--seat");
        table.seat = std::atoi(n.c_str());
        if (table.seat < 2 || table.seat > nebula::SeatsDevice::kMaxSeats) {
            std::fprintf(stderr, "nebula: --seat takes a player number from 2 to 4, not '%s'\n", n.c_str());
            std::exit(2);
        }
    } else {
        return false;
    }
    if (table.host && table.join) {
        std::fputs("nebula: --host and --join do not go together\n", stderr);
        std::exit(2);
    }
    return true;
}

struct Options {
    bool listGames = false;             // --games
    std::optional<std::string> resume;  // --resume, empty without a FILE
    std::optional<std::uint64_t> seed;
    bool mute = false;
    RecordingOptions recording;
    WindowChoice window;
    TableOptions table;
};

// Ends the program after --help or --version: status 0 when the text
// reached its destination, 1 with a message when it did not (a full disk,
// a closed pipe), as command-line tools do.
[[noreturn]] void exitAfterPrinting() {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error to report, not a death
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "nebula: cannot write the text: %s\n", std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

// Parses the command line; exits for --help, --version and errors.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            exitAfterPrinting();
        } else if (arg == "--version") {
            std::printf("NEBULA DOMINATION %.*s\n", static_cast<int>(nebula::kVersion.size()),
                        nebula::kVersion.data());
            exitAfterPrinting();
        } else if (takeRecordingOption(argc, argv, i, options.recording)) {
        } else if (parseTableOption(argc, argv, i, options.table)) {
        } else if (arg == "--mute") {
            options.mute = true;
        } else if (arg == "--games") {
            options.listGames = true;
        } else if (arg == "--resume" || arg.starts_with("--resume=")) {
            if (arg.size() > 8) {
                options.resume = std::string(arg.substr(9));
            } else {
                bool file = i + 1 < argc && argv[i + 1][0] != '-';
                options.resume = file ? argv[++i] : "";
            }
        } else if (parseWindowOption(arg, options.window)) {
        } else if (arg == "--seed" || arg.starts_with("--seed=")) {
            std::string value;
            if (arg == "--seed") {
                if (i + 1 >= argc) {
                    std::fputs("nebula: --seed needs a number\n", stderr);
                    std::exit(2);
                }
                value = argv[++i];
            } else {
                value = std::string(arg.substr(7));
            }
            char* end = nullptr;
            unsigned long long n = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || value[0] == '-') {
                std::fprintf(stderr, "nebula: --seed needs a number, not '%s'\n", value.c_str());
                std::exit(2);
            }
            options.seed = n;
        } else {
            std::fprintf(stderr, "nebula: unknown option '%s' (try --help)\n", argv[i]);
            std::exit(2);
        }
    }
    if (options.recording.check && !options.recording.replay) badOption("--check goes with --replay FILE");
    if (options.recording.year && (!options.recording.replay || options.recording.check))
        badOption("--year goes with --replay FILE, on the screen (not with --check)");
    if (options.recording.replay && options.seed)
        badOption("--seed does not go with --replay: the recording has its seed");
    if (options.resume && (options.recording.replay || options.recording.record || options.seed))
        badOption("--resume goes on with a recorded game in its file: no --replay, --record or --seed");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    std::setlocale(LC_ALL, "");
    const std::optional<int> gamesKept = nebula::parseGamesKept(std::getenv("NEBULA_GAMES_KEPT"));
    if (!gamesKept) badOption("NEBULA_GAMES_KEPT needs a number of games of 1 or more");
    if (options.listGames) {
        const std::filesystem::path folder = nebula::defaultRecordingFolder();
        std::fputs(nebula::formatGameList(nebula::listGames(folder), folder).c_str(), stdout);
        exitAfterPrinting();
    }
    const std::string tablePath =
        options.table.path.empty() ? nebula::defaultTablePath().string() : options.table.path;
    if (options.table.join) return nebula::joinTable(tablePath, options.table.seat);
    // --- Playing from several terminals: the table ---------------------------
    std::optional<nebula::Table> table;
    if (options.table.host) {
        if (useWindow(options.window)) {
            std::fputs("nebula: --host plays on this terminal, not in a window\n", stderr);
            return 2;
        }
        try {
            table.emplace(tablePath, options.table.path.empty());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nebula: %s\n", e.what());
            return 1;
        }
    }
    // -----------------------------------------------------------------------

    // What records, replays and sets the speed, over the screen's device.
    std::optional<nebula::Session> session;
    try {
        nebula::SessionOptions so;
        if (options.recording.record) so.record = *options.recording.record;
        if (options.recording.replay) so.replay = *options.recording.replay;
        if (options.resume) so.resume = *options.resume;
        so.check = options.recording.check;
        so.fromYear = options.recording.year;
        so.speed = options.recording.speed;
        so.seed = options.seed;
        so.muted = options.mute;
        so.gameVersion = std::string(nebula::kVersion);
        so.saveFolder = nebula::defaultSaveFolder();
        so.recordingFolder = nebula::defaultRecordingFolder();
        so.gamesKept = *gamesKept;
        session.emplace(std::move(so));
    } catch (const nebula::RecordingError& e) {
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 2;
    }

    std::optional<nebula::SignalWatcher> signals;
    nebula::GameClock clock;
    std::optional<nebula::Speaker> speaker;
    std::optional<nebula::TerminalDevice> terminal;
    std::optional<nebula::WindowDevice> window;
    nebula::Device* screen = nullptr;
    if (session->needsScreen()) {
        try {
            signals.emplace();
            speaker.emplace(nebula::openSound(), clock);
            if (useWindow(options.window)) {
                screen = &window.emplace(options.window.options, *signals, clock, &*speaker);
            } else {
                screen = &terminal.emplace(nebula::TerminalOptions{0, 1, "", nebula::localeIsUtf8()},
                                           *signals, clock, &*speaker);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nebula: %s\n", e.what());
            return 1;
        }
    }
    // --- Playing from several terminals: the seats ---------------------------
    std::optional<nebula::SeatsDevice> seats;
    if (table) screen = &seats.emplace(*terminal, *table, *signals, clock);
    // -----------------------------------------------------------------------
    // Ends the seats with a farewell, and gives the terminal back (or closes
    // the window), before anything is said.
    auto closeScreen = [&](const std::string& farewell) {
        if (seats) seats->setFarewell(farewell);
        seats.reset();
        table.reset();
        terminal.reset();
        window.reset();
    };
    nebula::Console console(session->attach(screen));
    nebula::GameRandom random(session->seed());
    nebula::Game game(console, random);
    game.saveFolder = nebula::defaultSaveFolder();
    game.saves = &session->saves();
    game.startMuted = session->startMuted();
    game.onBegin = [&](const nebula::Game& g) { session->gameBegan(g.state); };
    game.afterYear = [&](const nebula::Game& g) {
        session->yearDone(g.state.year - 1, nebula::storedStateChecksum(g.state));
    };
    try {
        nebula::runGame(game);
        session->gameEnded(game.state);
    } catch (const nebula::RecordingError& e) {
        closeScreen("the game is over");
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 2;
    } catch (const nebula::ReplayEnded&) {
        // The recorded game ended here.
    } catch (const nebula::ReplayQuit&) {
        closeScreen("the replay is over");
        return 0;
    } catch (const nebula::ReplayLeft& left) {
        closeScreen("the replay is over");
        std::fprintf(stderr, "replay left the recorded game in year %d\n",
                     left.year.value_or(game.state.year));
        return 3;
    } catch (const nebula::InputClosed& closed) {
        closeScreen(std::string("the game is over for everyone: ") + closed.what());
        return closed.status;
    } catch (const std::exception& e) {
        closeScreen(std::string("the game is over for everyone: ") + e.what());
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 1;
    }
    closeScreen("the game is over");
    if (options.recording.check) {
        int years = session->yearsChecked();
        std::printf("checked %d year%s: final year %d, checksum %016llx\n", years, years == 1 ? "" : "s",
                    static_cast<int>(game.state.year),
                    static_cast<unsigned long long>(nebula::storedStateChecksum(game.state)));
    }
    return 0;
}
