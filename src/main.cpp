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

#include "game/main_loop.h"
#include "game/version.h"
#include "platform/pacing.h"
#include "platform/save_folder.h"
#include "platform/seats_device.h"
#include "platform/signal_watcher.h"
#include "platform/sound.h"
#include "platform/table.h"
#include "platform/terminal_device.h"
#include "platform/window_device.h"

namespace {

constexpr const char* kUsage =
    "Usage: nebula [--seed N] [--mute] [--window] [--square-pixels]\n"
    "              [--host | --join [--seat N]] [--table PATH] [--help] [--version]\n"
    "A turn-based space-strategy game for one to four players against the computer.\n"
    "\n"
    "  --seed N   seed the random source with N instead of the clock, to replay a game\n"
    "  --mute     start with the sound off (F9 switches it during a turn)\n"
    "  --window   play in a window of its own, the PC's text screen in its own font\n"
    "             (started without a terminal, the game opens its window by itself)\n"
    "  --square-pixels  in the window, show the dots square instead of in 4:3\n"
    "  --host     play from several terminals: each player sits down with --join\n"
    "  --join     sit down at a game hosted on this machine, with this terminal\n"
    "  --seat N   with --join: take back seat N after leaving the game\n"
    "  --table PATH  the socket where players sit down (default\n"
    "             $XDG_RUNTIME_DIR/nebula-domination/table)\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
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
    std::optional<std::uint64_t> seed;
    bool mute = false;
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
        } else if (parseTableOption(argc, argv, i, options.table)) {
        } else if (arg == "--mute") {
            options.mute = true;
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
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    std::setlocale(LC_ALL, "");
    const std::string tablePath =
        options.table.path.empty() ? nebula::defaultTablePath() : options.table.path;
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
    std::optional<nebula::SignalWatcher> signals;
    nebula::GameClock clock;
    std::optional<nebula::Speaker> speaker;
    std::optional<nebula::TerminalDevice> terminal;
    std::optional<nebula::WindowDevice> window;
    nebula::Device* device = nullptr;
    try {
        signals.emplace();
        speaker.emplace(nebula::openSound(), clock);
        if (useWindow(options.window)) {
            device = &window.emplace(options.window.options, *signals, clock, &*speaker);
        } else {
            device = &terminal.emplace(nebula::TerminalOptions{0, 1, "", nebula::localeIsUtf8()}, *signals,
                                       clock, &*speaker);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 1;
    }
    // --- Playing from several terminals: the seats ---------------------------
    std::optional<nebula::SeatsDevice> seats;
    if (table) device = &seats.emplace(*terminal, *table, *signals, clock);
    auto endSeats = [&](const std::string& farewell) {
        if (seats) seats->setFarewell(farewell);
        seats.reset();
        table.reset();
    };
    // -----------------------------------------------------------------------

    nebula::Console console(*device);
    nebula::GameRandom random(options.seed);
    nebula::Game game(console, random);
    game.saveFolder = nebula::defaultSaveFolder();
    game.startMuted = options.mute;
    try {
        nebula::runGame(game);
    } catch (const nebula::InputClosed& closed) {
        endSeats(std::string("the game is over for everyone: ") + closed.what());
        terminal.reset();
        window.reset();
        return closed.status;
    } catch (const std::exception& e) {
        // Leave the terminal usable before saying what went wrong.
        endSeats(std::string("the game is over for everyone: ") + e.what());
        terminal.reset();
        window.reset();
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 1;
    }
    endSeats("the game is over");
    terminal.reset();
    window.reset();
    return 0;
}
