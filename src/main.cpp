// NEBULA DOMINATION: command line, then the game on the terminal or in its window.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/palette.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/rules.h"
#include "game/version.h"
#include "lines/lines_device.h"
#include "replay/session.h"
#include "seats/seats_device.h"
#include "seats/table.h"
#include "sound/sound.h"
#include "sound/speaker.h"
#include "system/folders.h"
#include "system/pager.h"
#include "system/settings.h"
#include "system/signal_watcher.h"
#include "terminal/terminal_device.h"
#include "window/window_device.h"

namespace {

constexpr const char* kUsage =
    "Usage: nebula [--seed N] [--mute] [--window] [--square-pixels] [--record FILE]\n"
    "              [--replay FILE [--check]] [--speed X] [--host | --join [--seat N]]\n"
    "              [--table PATH] [--lines] [--palette NAME] [--rules] [--help] [--version]\n"
    "A turn-based space-strategy game for one to four players against the computer.\n"
    "How it plays: nebula --rules (docs/rules.md), or man nebula.\n"
    "\n"
    "  --seed N       seed the random source with N instead of the clock\n"
    "  --mute         start with the sound off (F9 switches it during a turn)\n"
    "  --window       play in a window of its own, the PC's text screen in its own font\n"
    "                 (started without a terminal, the game opens its window by itself)\n"
    "  --square-pixels  in the window, show the dots square instead of in 4:3\n"
    "  --record FILE  record the game into FILE (otherwise the last two games are kept\n"
    "                 as last-game and previous-game in $XDG_STATE_HOME/nebula-domination)\n"
    "  --replay FILE  play a recorded game again: Space pauses and goes on, + and - change\n"
    "                 the speed, Esc takes over and plays on live, q quits\n"
    "  --check        with --replay: replay without a screen at full speed and check\n"
    "                 every year against the recording (exit 3 at the first difference)\n"
    "  --speed X      every pause lasts 1/X of its time (2 twice as fast, 0 no pauses\n"
    "                 and no sound); the default is 1. During a game Page Up doubles\n"
    "                 the speed and Page Down halves it\n"
    "  --host         play from several terminals: each player sits down with --join\n"
    "  --join         sit down at a game hosted on this machine, with this terminal\n"
    "  --seat N       with --join: take back seat N after leaving the game\n"
    "  --table PATH   the socket where players sit down (default\n"
    "                 $XDG_RUNTIME_DIR/nebula-domination/table)\n"
    "  --palette NAME the colours: pc (the PC's, the default), safe (kept apart for\n"
    "                 every common colour blindness) or contrast (dark colours raised);\n"
    "                 in the window, and in terminals of 256 colours or more\n"
    "  --lines        plain lines for a screen reader or braille display: each new text\n"
    "                 as a line, the map as a list of planets, no colours, no cursor moves\n"
    "                 (Ctrl-L says the screen again)\n"
    "  --rules        show how the game plays (through $PAGER or less) and exit\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The sound, the speed, the palette and the window's size, full screen and pixels\n"
    "stay from one game to the next, in $XDG_CONFIG_HOME/nebula-domination/settings\n"
    "(by default ~/.config/nebula-domination/settings); the options above win and stay.\n"
    "\n"
    "Keys of a turn:\n"
    "  F1   send ships (attack)          F6      your fleets under way (orders)\n"
    "  F2   probe a planet               F7      ship logs\n"
    "  F3   distance between planets     F8      probe history\n"
    "  F4   galactic starscan            F9      sound on or off\n"
    "  F5   inventory status             F10     end the turn\n"
    "  Alt-S  save the game              Alt-Q   quit the game\n"
    "  Page Up and Page Down make the game faster and slower (a message that the\n"
    "  game takes away stays a second at any speed).\n"
    "  Ctrl-L redraws the screen. Every answer to a prompt ends with Enter;\n"
    "  planet letters and Y/N answers are typed in capitals.\n";

// --- Recording, replay and speed ----------------------------------------
struct RecordingOptions {
    std::optional<std::string> record;
    std::optional<std::string> replay;
    bool check = false;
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

// Takes the recording option at argv[i], if it is one; the speed is a
// setting that stays.
bool takeRecordingOption(int argc, char** argv, int& i, RecordingOptions& out, nebula::SettingsGiven& given) {
    if (std::string_view(argv[i]) == "--check") {
        out.check = true;
    } else if (auto file = optionValue(argc, argv, i, "--record")) {
        out.record = *file;
    } else if (auto played = optionValue(argc, argv, i, "--replay")) {
        out.replay = *played;
    } else if (auto value = optionValue(argc, argv, i, "--speed")) {
        char* end = nullptr;
        double x = std::strtod(value->c_str(), &end);
        if (value->empty() || *end != '\0' || !(x >= 0) || x > 1e6)
            badOption("--speed needs a number of 0 or more (1 is the game as designed), not '" + *value +
                      "'");
        given.speed = x;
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

// The pixels' shape is a setting that stays.
bool parseWindowOption(std::string_view arg, WindowChoice& window, nebula::SettingsGiven& given) {
    if (arg == "--window") {
        window.asked = true;
    } else if (arg == "--square-pixels") {
        given.squarePixels = true;
    } else {
        return false;
    }
    return true;
}

// The window when asked for, or when there is no terminal to play in but a
// display to open a window on (the game started from a desktop menu).
bool useWindow(const WindowChoice& window, bool lines) {
    if (window.asked) return true;
    if (lines) return false;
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

// --- Palettes: --palette NAME, a setting that stays ------------------------
bool parsePaletteOption(int argc, char** argv, int& i, nebula::SettingsGiven& given) {
    std::optional<std::string> name = optionValue(argc, argv, i, "--palette");
    if (!name) return false;
    if (nebula::paletteNamed(*name) == nullptr)
        badOption("--palette takes pc, safe or contrast, not '" + *name + "'");
    given.palette = *name;
    return true;
}
// ---------------------------------------------------------------------------

// --- Plain lines for a screen reader ---------------------------------------
bool parseLinesOption(std::string_view arg, bool& lines) {
    if (arg != "--lines") return false;
    lines = true;
    return true;
}
// ---------------------------------------------------------------------------

struct Options {
    std::optional<std::uint64_t> seed;
    nebula::SettingsGiven given;  // --mute, --speed, --square-pixels
    bool lines = false;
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
        } else if (arg == "--rules") {
            // --- The rules, through the pager at a terminal --------------------
            std::exit(nebula::showText(nebula::kRulesText));
        } else if (arg == "--version") {
            std::printf("NEBULA DOMINATION %.*s\n", static_cast<int>(nebula::kVersion.size()),
                        nebula::kVersion.data());
            exitAfterPrinting();
        } else if (takeRecordingOption(argc, argv, i, options.recording, options.given)) {
        } else if (parseTableOption(argc, argv, i, options.table)) {
        } else if (arg == "--mute") {
            options.given.sound = false;
        } else if (parseWindowOption(arg, options.window, options.given)) {
        } else if (parseLinesOption(arg, options.lines)) {
        } else if (parsePaletteOption(argc, argv, i, options.given)) {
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
    if (options.recording.replay && options.seed)
        badOption("--seed does not go with --replay: the recording has its seed");
    if (options.lines && (options.window.asked || options.table.host || options.table.join))
        badOption("--lines plays in this terminal's own lines, not with --window, --host or --join");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    std::setlocale(LC_ALL, "");
    // --- Settings that stay: the file's, under what the command line says;
    // a check of a recording neither reads nor keeps them ---------------------
    std::optional<nebula::SettingsFile> settingsFile;
    nebula::Settings settings = options.given.over({});
    if (!options.recording.check) {
        settingsFile.emplace(nebula::defaultSettingsFile());
        if (!settingsFile->problem().empty())
            std::fprintf(stderr, "nebula: %s\n", settingsFile->problem().c_str());
        settings = options.given.over(settingsFile->settings());
    }
    auto keepSettings = [&] {
        if (settingsFile) settingsFile->change(settings);
    };
    options.window.options.squarePixels = settings.squarePixels;
    options.window.options.width = settings.windowWidth;
    options.window.options.height = settings.windowHeight;
    options.window.options.fullScreen = settings.fullScreen;
    const nebula::Palette* palette = nebula::paletteNamed(settings.palette);
    if (palette == nullptr) palette = &nebula::kPcPalette;
    options.window.options.palette = palette;
    // -------------------------------------------------------------------------
    const std::string tablePath =
        options.table.path.empty() ? nebula::defaultTablePath().string() : options.table.path;
    if (options.table.join) return nebula::joinTable(tablePath, options.table.seat);
    // --- Playing from several terminals: the table ---------------------------
    std::optional<nebula::Table> table;
    if (options.table.host) {
        if (useWindow(options.window, options.lines)) {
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
        so.check = options.recording.check;
        so.speed = settings.speed;
        so.seed = options.seed;
        so.muted = !settings.sound;
        so.gameVersion = std::string(nebula::kVersion);
        so.saveFolder = nebula::defaultSaveFolder();
        so.recordingFolder = nebula::defaultRecordingFolder();
        // --- Pace: the speed keys of a live game, which stay; messages that
        // the game takes away stay a second on the screen at any speed -------
        so.speedKeys = true;
        so.speedChanged = [&](double speed) {
            settings.speed = speed;
            keepSettings();
        };
        so.messageFloorMs = 1000;
        // --------------------------------------------------------------------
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
    std::optional<nebula::LinesDevice> lines;
    nebula::Device* screen = nullptr;
    if (session->needsScreen()) {
        try {
            signals.emplace();
            // Kept once the signals are watched: a file over its size
            // limit is a write that fails, not the end of the game.
            keepSettings();
            speaker.emplace(nebula::openSound(), clock);
            if (options.lines) {
                screen = &lines.emplace(nebula::LinesOptions{0, 1, nebula::localeIsUtf8()}, *signals, clock,
                                        &*speaker);
            } else if (useWindow(options.window, options.lines)) {
                screen = &window.emplace(options.window.options, *signals, clock, &*speaker);
            } else {
                nebula::TerminalOptions to{0, 1, "", nebula::localeIsUtf8()};
                // The PC's palette is the terminal's own sixteen; another is sent as RGB.
                if (palette != &nebula::kPcPalette) to.palette = palette;
                screen = &terminal.emplace(to, *signals, clock, &*speaker);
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
    // the window), before anything is said; then says which hidden files
    // kept saved games from being loaded or saved, as the game's own
    // messages could not.
    auto closeScreen = [&](const std::string& farewell) {
        if (seats) seats->setFarewell(farewell);
        seats.reset();
        table.reset();
        terminal.reset();
        if (window) {
            // The window's size and full screen stay for the next game.
            settings.fullScreen = window->fullScreen();
            window->windowedSize(settings.windowWidth, settings.windowHeight);
            keepSettings();
        }
        window.reset();
        lines.reset();
        for (const std::string& note : session->saveNotes())
            std::fprintf(stderr, "nebula: %s\n", note.c_str());
        if (settingsFile && !settingsFile->writeProblem().empty())
            std::fprintf(stderr, "nebula: %s\n", settingsFile->writeProblem().c_str());
    };
    nebula::Console console(session->attach(screen));
    nebula::GameRandom random(session->seed());
    nebula::Game game(console, random);
    game.saveFolder = nebula::defaultSaveFolder();
    game.saves = &session->saves();
    game.startMuted = session->startMuted();
    // F9 stays switched for the next game, when the player pressed it.
    game.soundSwitched = [&](bool on) {
        if (!session->live()) return;
        settings.sound = on;
        keepSettings();
    };
    game.afterYear = [&](const nebula::Game& g) {
        session->yearDone(g.state.year - 1, nebula::storedStateChecksum(g.state));
    };
    try {
        nebula::runGame(game);
        session->gameEnded();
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
