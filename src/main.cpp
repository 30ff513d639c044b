// NEBULA DOMINATION: command line, then the game on the terminal or in its window.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/palette.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/rules.h"
#include "game/story.h"
#include "game/version.h"
#include "lines/lines_device.h"
#include "png/png_file.h"
#include "replay/library.h"
#include "replay/session.h"
#include "seats/cell_protocol.h"
#include "seats/join.h"
#include "seats/remote_seat.h"
#include "seats/seats_device.h"
#include "seats/table.h"
#include "server/server.h"
#include "sound/sound.h"
#include "sound/speaker.h"
#include "system/folders.h"
#include "system/pager.h"
#include "system/settings.h"
#include "system/signal_watcher.h"
#include "terminal/terminal_device.h"
#include "window/window_device.h"
#include "window/x_errors.h"

namespace {

// What the command line asks for.
struct Options {  // NOLINT(clang-analyzer-optin.performance.Padding): one, read once
    bool help = false;
    bool version = false;
    bool rules = false;  // --rules
    std::optional<std::uint64_t> seed;
    bool mute = false;
    bool window = false;  // --window
    bool squarePixels = false;
    std::optional<std::string> record;
    std::optional<std::string> replay;
    bool check = false;
    std::optional<int> year;            // --year: where a replay starts
    bool listGames = false;             // --games
    std::optional<std::string> resume;  // --resume, empty without a FILE
    std::optional<double> speed;        // a setting that stays, as are mute and the pixels' shape
    bool host = false;
    bool join = false;
    int seat = 0;
    std::optional<std::string> stats;  // the recording whose story is told
    std::optional<std::string> csv, svg, png;
    std::string hostUser;  // empty: this user
    std::string table;     // empty: the default table
    bool serve = false;
    std::string listen;  // empty: 127.0.0.1:8080
    std::string state;   // empty: the state folder's server/
    std::string origin;
    std::string tablePrefix;   // the host's mark in its tables' ids
    int maxTables = 0;         // 0: the default
    int maxConnections = 0;    // 0: the default
    int requestTimeout = 0;    // 0: the default
    int idleLimit = 0;         // 0: the default
    std::string tableProcess;  // the folder of a table this process plays, for the server
    bool lines = false;        // --lines: plain lines for a screen reader
    std::optional<std::string> palette;
    std::optional<double> link;  // bytes per second; 0: read from the line
};

// One option of the command line: the usage shows it from here and the
// parser reads it from here, so that a new option is one row.
struct Option {
    std::string_view name;
    std::string_view value;                 // its value's name in the usage; empty: a switch
    std::array<std::string_view, 2> needs;  // goes only with one of these, when given
    std::string_view help;                  // the usage's lines; empty: not shown
    // Stores the value; gives what is wrong with it, said after the option's
    // name, or nothing.
    std::string (*set)(Options& options, const std::string& value);
};

std::string seedFrom(Options& o, const std::string& value) {
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return "needs a number from 0 to 18446744073709551615, not '" + value + "'";
    o.seed = n;
    return "";
}

// The folder a recording goes into must be there before the game starts:
// the recorder would find out only once the game has begun.
std::string recordInto(Options& o, const std::string& value) {
    namespace fs = std::filesystem;
    if (value.empty()) return "needs a file name";
    fs::path file(value);
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ignored;
    if (fs::is_directory(file, ignored)) return "needs a file, and " + value + " is a folder";
    if (!fs::is_directory(folder, ignored))
        return "cannot write " + value + ": the folder " + folder.string() + " does not exist";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write " + value + ": no permission to write in " + folder.string();
    o.record = value;
    return "";
}

std::string yearFrom(Options& o, const std::string& value) {
    int n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < 1 || n > 99999)
        return "needs a year of the game, not '" + value + "'";
    o.year = n;
    return "";
}

std::string resumeFrom(Options& o, const std::string& value) {
    o.resume = value;
    return "";
}

std::string speedFrom(Options& o, const std::string& value) {
    char* end = nullptr;
    double x = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(x >= 0) || x > 1e6)
        return "needs a number of 0 or more (1 is the game as designed), not '" + value + "'";
    o.speed = x;
    return "";
}

std::string paletteFrom(Options& o, const std::string& value) {
    if (nebula::paletteNamed(value) == nullptr) return "takes pc, safe or contrast, not '" + value + "'";
    o.palette = value;
    return "";
}

std::string linkFrom(Options& o, const std::string& value) {
    if (value == "auto") {
        o.link = 0;
        return "";
    }
    std::optional<double> rate = nebula::linkRateOf(value);
    if (!rate) return "needs the bytes per second from 10 up, or auto, not '" + value + "'";
    o.link = *rate;
    return "";
}

std::string seatFrom(Options& o, const std::string& value) {
    int n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < 2 ||
        n > nebula::SeatsDevice::kMaxSeats)
        return "takes a player number from 2 to " + std::to_string(nebula::SeatsDevice::kMaxSeats) +
               ", not '" + value + "'";
    o.seat = n;
    return "";
}

std::string listenOn(Options& o, const std::string& value) {
    auto colon = value.rfind(':');
    int port = 0;
    if (colon == std::string::npos || colon == 0) return "needs ADDRESS:PORT, not '" + value + "'";
    auto [end, error] = std::from_chars(value.data() + colon + 1, value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535)
        return "needs a port from 1 to 65535, not '" + value.substr(colon + 1) + "'";
    o.listen = value;
    return "";
}

// The host's mark at the front of its tables' ids: a proxy in front of
// several hosts reads it from the links.
std::string tablePrefixFrom(Options& o, const std::string& value) {
    const bool plain = std::all_of(value.begin(), value.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    if (value.empty() || value.size() > 16 || !plain)
        return "needs 1 to 16 small letters and digits, not '" + value + "'";
    o.tablePrefix = value;
    return "";
}

// A count of 1 or more.
template <int Options::*field>
std::string countFrom(Options& o, const std::string& value) {
    int n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < 1 || n > 1000000)
        return "needs a number from 1 to 1000000, not '" + value + "'";
    o.*field = n;
    return "";
}

// A switch: sets its flag.
template <bool Options::*flag>
std::string turnOn(Options& o, const std::string&) {
    o.*flag = true;
    return "";
}

// A file, a path, a name: any text but an empty one.
template <auto field>
std::string text(Options& o, const std::string& value) {
    if (value.empty()) return "needs a value";
    o.*field = value;
    return "";
}

// clang-format off
constexpr Option kOptions[] = {
    {"--seed", "N", {}, "seed the random source with N instead of the clock", seedFrom},
    {"--mute", "", {}, "start with the sound off (F9 switches it during a turn)", turnOn<&Options::mute>},
    {"--window", "", {}, "play in a window of its own, the PC's text screen in its own font\n"
                         "(started without a terminal, the game opens its window by itself)",
     turnOn<&Options::window>},
    {"--square-pixels", "", {}, "in the window, show the dots square instead of in 4:3",
     turnOn<&Options::squarePixels>},
    {"--record", "FILE", {}, "record the game into FILE (otherwise each game is kept in\n"
                             "$XDG_STATE_HOME/nebula-domination/games, the last as last-game)",
     recordInto},
    {"--replay", "FILE", {}, "play a recorded game again: Space pauses and goes on, + and -\n"
                             "change the speed, Y jumps to the start of a year, Esc takes\n"
                             "over and plays on live, q quits",
     text<&Options::replay>},
    {"--year", "N", {"--replay"}, "with --replay: start at the start of year N", yearFrom},
    {"--check", "", {"--replay"}, "with --replay: replay without a screen at full speed and check\n"
                                  "every year against the recording (exit 3 at the first difference)",
     turnOn<&Options::check>},
    {"--speed", "X", {}, "every pause lasts 1/X of its time (2 twice as fast, 0 no pauses\n"
                         "and no sound); the default is 1. During a game Page Up doubles\n"
                         "the speed and Page Down halves it",
     speedFrom},
    {"--host", "", {}, "play from several terminals: each player sits down with --join", turnOn<&Options::host>},
    {"--join", "", {}, "sit down at a game hosted on this machine, with this terminal", turnOn<&Options::join>},
    {"--seat", "N", {"--join"}, "with --join: take back seat N after leaving the game", seatFrom},
    {"--host-user", "NAME", {"--join"}, "with --join: the table is hosted by user NAME (by default\n"
                                        "your own); a table of anyone else is refused",
     text<&Options::hostUser>},
    {"--table", "PATH", {"--host", "--join"}, "the socket where players sit down (default\n"
                                              "$XDG_RUNTIME_DIR/nebula-domination/table)",
     text<&Options::table>},
    {"--games", "", {}, "list the recorded games, newest first, and exit", turnOn<&Options::listGames>},
    {"--resume", "[FILE]", {}, "take up the newest game that did not reach its end (or the\n"
                               "game of FILE) where it stopped and play on, in the same file",
     resumeFrom},
    {"--stats", "FILE", {}, "print the story of a recorded game: each side's planets, production\n"
                            "and ships year by year", text<&Options::stats>},
    {"--csv", "OUT", {"--stats"}, "with --stats: write the table as CSV into OUT", text<&Options::csv>},
    {"--svg", "OUT", {"--stats"}, "with --stats: draw the charts as SVG into OUT", text<&Options::svg>},
    {"--png", "OUT", {"--stats"}, "with --stats: draw the chart of planets as a PNG picture into OUT",
     text<&Options::png>},
    {"--serve", "", {}, "serve online tables: friends play one game from their browsers", turnOn<&Options::serve>},
    {"--listen", "ADDR:PORT", {"--serve"}, "with --serve: where to listen (default 127.0.0.1:8080)", listenOn},
    {"--state", "DIR", {"--serve"}, "with --serve: the folder of the tables and their recordings (default\n"
                                     "$XDG_STATE_HOME/nebula-domination/server)",
     text<&Options::state>},
    {"--origin", "URL", {"--serve"}, "with --serve: the address the pages are reached at through a proxy\n"
                                      "(default: the request's own host)",
     text<&Options::origin>},
    {"--max-tables", "N", {"--serve"}, "with --serve: tables playing at once (default 64)",
     countFrom<&Options::maxTables>},
    {"--max-connections", "N", {"--serve"}, "with --serve: connections at once (default 1024)",
     countFrom<&Options::maxConnections>},
    {"--request-timeout", "S", {"--serve"}, "with --serve: seconds for a request to come (default 10)",
     countFrom<&Options::requestTimeout>},
    {"--idle-limit", "S", {"--serve"}, "with --serve: seconds without a key after which a table's game is\n"
                                        "kept and the table closed, for the lobby to take up (default 86400)",
     countFrom<&Options::idleLimit>},
    {"--table-prefix", "NAME", {"--serve"}, "with --serve: begin every table's id with NAME-, for a proxy that\n"
                                             "sends each table to its host (docs/serving.md)",
     tablePrefixFrom},
    {"--table-process", "DIR", {}, "", text<&Options::tableProcess>},
    {"--lines", "", {}, "plain lines for a screen reader or braille display: each new text\n"
                        "as a line, the map as a list of planets, no colours, no cursor moves\n"
                        "(Ctrl-L says the screen again)",
     turnOn<&Options::lines>},
    {"--palette", "NAME", {}, "the colours: pc (the PC's, the default), safe (kept apart for\n"
                              "every common colour blindness) or contrast (dark colours raised);\n"
                              "in the window, and in terminals of 256 colours or more",
     paletteFrom},
    {"--link", "RATE", {}, "the link to this terminal carries RATE bytes a second (a serial\n"
                           "line, a slow connection behind SSH): each pause starts once its\n"
                           "picture has arrived. auto, the default, takes the line's speed\n"
                           "where the system knows it (bits a second, 10 to a byte)",
     linkFrom},
    {"--rules", "", {}, "show how the game plays (through $PAGER or less) and exit", turnOn<&Options::rules>},
    {"--help", "", {}, "show this text and exit", turnOn<&Options::help>},
    {"-h", "", {}, "", turnOn<&Options::help>},
    {"--version", "", {}, "show the version and exit", turnOn<&Options::version>},
};
// clang-format on

// Options that do not go together: "SECOND does not go with FIRST: WHY".
// Two of them next to each other in kOptions show as a choice in the usage.
struct Conflict {
    std::string_view first, second, why;
};
constexpr Conflict kConflicts[] = {
    {"--host", "--join", "one terminal hosts the game, the others join it"},
    {"--replay", "--seed", "the recording has its seed"},
    {"--replay", "--host", "a replay plays on one terminal"},
    {"--check", "--record", "a check records nothing"},
    {"--check", "--window", "a check shows no screen"},
    {"--join", "--seed", "the game is the host's"},
    {"--join", "--mute", "the game is the host's"},
    {"--join", "--window", "a seat is a terminal"},
    {"--join", "--record", "the host records the game"},
    {"--join", "--replay", "the game is the host's"},
    {"--join", "--speed", "the game is the host's"},
    {"--check", "--year", "a check replays every year"},
    {"--resume", "--replay", "a resumed game is replayed to where it stopped"},
    {"--resume", "--record", "a resumed game goes on in its own file"},
    {"--resume", "--seed", "the recording has its seed"},
    {"--stats", "--replay", "the story is read from the recording it names"},
    {"--stats", "--record", "telling a story plays no game"},
    {"--stats", "--seed", "the recording has its seed"},
    {"--stats", "--host", "telling a story plays no game"},
    {"--stats", "--join", "telling a story plays no game"},
    {"--stats", "--window", "the story is printed"},
    {"--serve", "--host", "the server's tables are played from browsers"},
    {"--serve", "--join", "the server's tables are played from browsers"},
    {"--serve", "--replay", "the server plays live tables"},
    {"--serve", "--record", "the server records every table in its state folder"},
    {"--serve", "--window", "the server has no screen"},
    {"--link", "--window", "the window is drawn on this machine"},
    {"--link", "--join", "the host's terminal paces the game"},
    {"--lines", "--window", "it plays in this terminal's own lines"},
    {"--lines", "--host", "it plays in this terminal's own lines"},
    {"--lines", "--join", "it plays in this terminal's own lines"},
};

bool conflict(std::string_view a, std::string_view b) {
    for (const Conflict& c : kConflicts)
        if ((c.first == a && c.second == b) || (c.first == b && c.second == a)) return true;
    return false;
}

// The usage, from the table: a synopsis wrapped at 80 columns (an option
// that needs one other shows inside its brackets), then a line or more for
// each option, then the keys.
std::string usage() {
    std::string synopsis = "Usage: nebula";
    std::size_t lineStart = 0;
    const Option* previous = nullptr;
    std::string item;
    auto flush = [&] {
        if (item.empty()) return;
        item += "]";
        if (synopsis.size() - lineStart + 1 + item.size() > 80) {
            synopsis += "\n";
            lineStart = synopsis.size();
            synopsis += std::string(13, ' ');
        }
        synopsis.append(" ").append(item);
        item.clear();
    };
    // Built by appending: a Release build warns falsely of overlapping
    // copies in the sum of temporaries.
    auto shown = [](const Option& o) {
        std::string text(o.name);
        if (!o.value.empty()) text.append(" ").append(o.value);
        return text;
    };
    for (const Option& o : kOptions) {
        if (o.help.empty()) continue;
        if (!o.needs[0].empty() && o.needs[1].empty()) {
            // Inside the brackets of the option it needs, the row just before it.
            item.append(" [").append(shown(o)).append("]");
            continue;
        }
        if (previous && conflict(previous->name, o.name)) {
            item.append(" | ").append(shown(o));
        } else {
            flush();
            item.assign(1, '[');
            item.append(shown(o));
        }
        previous = &o;
    }
    flush();

    std::string text = synopsis + "\n" +
                       "A turn-based space-strategy game for one to four players against the computer.\n"
                       "How it plays: nebula --rules (docs/rules.md), or man nebula.\n\n";
    for (const Option& o : kOptions) {
        if (o.help.empty()) continue;
        std::string left = "  " + shown(o);
        text += left + std::string(std::max<std::size_t>(17, left.size() + 2) - left.size(), ' ');
        for (char c : o.help) text += c == '\n' ? "\n" + std::string(17, ' ') : std::string(1, c);
        text += "\n";
    }
    return text +
           "\n"
           "The sound, the speed, the palette, the link and the window's size, full screen\n"
           "and pixels stay from one game to the next, in\n"
           "$XDG_CONFIG_HOME/nebula-domination/settings (by default\n"
           "~/.config/nebula-domination/settings); the options above win and stay.\n"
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
}

// A command line that cannot be played: one line, status 2.
[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "nebula: %s\n", message.c_str());
    std::exit(2);
}

// The window when asked for, or when there is no terminal to play in but a
// display to open a window on (the game started from a desktop menu).
bool useWindow(const Options& options) {
    if (options.lines) return false;
    if (options.window) return true;
    return (!isatty(0) || !isatty(1)) && nebula::displayAvailable();
}

// Parses the command line, up to --help or --version; refuses what cannot
// be played before anything starts.
Options parseOptions(int argc, char** argv) {
    Options options;
    std::set<std::string_view> given;
    for (int i = 1; i < argc && !options.help && !options.version && !options.rules; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg.substr(0, arg.find('='));
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (o.name == name) option = &o;
        if (!option) refuse("unknown option '" + std::string(arg) + "' (try --help)");
        std::string value;
        if (name.size() < arg.size()) {
            if (option->value.empty()) refuse(std::string(name) + " takes no value");
            value = arg.substr(name.size() + 1);
        } else if (option->value.starts_with("[")) {
            // An optional value: the next argument, unless it is an option.
            if (i + 1 < argc && argv[i + 1][0] != '-') value = argv[++i];
        } else if (!option->value.empty()) {
            if (i + 1 >= argc) refuse(std::string(name) + " needs a value");
            value = argv[++i];
        }
        if (!given.insert(option->name).second) refuse(std::string(name) + " is given twice");
        std::string wrong = option->set(options, value);
        if (!wrong.empty()) refuse(std::string(name) + " " + wrong);
    }
    if (options.help || options.version || options.rules) return options;
    for (const Option& o : kOptions) {
        if (!given.count(o.name) || o.needs[0].empty()) continue;
        if (given.count(o.needs[0]) || (!o.needs[1].empty() && given.count(o.needs[1]))) continue;
        refuse(std::string(o.name) + " goes with " + std::string(o.needs[0]) +
               (o.needs[1].empty() ? "" : " or " + std::string(o.needs[1])));
    }
    for (const Conflict& c : kConflicts)
        if (given.count(c.first) && given.count(c.second))
            refuse(std::string(c.second) + " does not go with " + std::string(c.first) + ": " +
                   std::string(c.why));
    const bool inWindow = !options.join && !options.check && !options.serve && options.tableProcess.empty() &&
                          useWindow(options);
    if (options.host && inWindow) refuse("--host plays on this terminal, not in a window");
    if (options.squarePixels && !inWindow)
        refuse("--square-pixels is for the window, and this game plays without one (add --window)");
    return options;
}

// Prints a text on stdout and ends the program: status 0 when the text
// reached its destination, 1 with a message when it did not (a full disk,
// a closed pipe), as command-line tools do. A closed pipe is an error to
// report, not a death: a text longer than stdout's buffer is written before
// the flush.
[[noreturn]] void printAndExit(const std::string& text) {
    std::signal(SIGPIPE, SIG_IGN);
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "nebula: cannot write the text: %s\n", std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

// Writes `bytes` into the file `path`; false with a message when it cannot.
bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    if (!out) {
        std::fprintf(stderr, "nebula: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// --stats FILE: replays the recording with no screen and no pauses, then
// tells its story: the table on stdout, and CSV, SVG or PNG files when
// asked. Nothing is written when the recording cannot be read or does not
// replay as recorded.
int tellStory(const Options& options) {
    std::optional<nebula::Session> session;
    try {
        nebula::SessionOptions so;
        so.replay = *options.stats;
        so.check = true;
        so.speed = 0;
        so.gameVersion = std::string(nebula::kVersion);
        so.saveFolder = nebula::defaultSaveFolder();
        session.emplace(std::move(so));
    } catch (const nebula::RecordingError& e) {
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 2;
    }
    nebula::Console console(session->attach(nullptr));
    nebula::GameRandom random(session->seed());
    nebula::Game game(console, random, session->saves());
    game.startMuted = true;
    game.afterYear = [&](const nebula::Game& g) {
        session->yearDone(g.state.year - 1, nebula::storedStateChecksum(g.state));
    };
    try {
        nebula::runGame(game);
    } catch (const nebula::ReplayEnded&) {
        // The recording ends here: the story is told up to it.
    } catch (const nebula::ReplayLeft& left) {
        std::fprintf(stderr,
                     "nebula: the recording does not replay as recorded (year %d): no story to tell\n",
                     left.year.value_or(game.state.year));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 2;
    }
    if (game.years.empty()) {
        std::fputs("nebula: the recording ends before its game begins: no story to tell\n", stderr);
        return 2;
    }
    if (options.csv && !writeFile(*options.csv, nebula::storyCsv(game.years, game.state))) return 1;
    if (options.svg && !writeFile(*options.svg, nebula::storySvg(game.years, game.state))) return 1;
    if (options.png) {
        constexpr int kWidth = 800;
        constexpr int kHeight = 400;
        try {
            nebula::writePng(*options.png, kWidth, kHeight,
                             nebula::storyPicture(game.years, game.state, kWidth, kHeight));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nebula: %s\n", e.what());
            return 1;
        }
    }
    printAndExit(nebula::storyTable(game.years, game.state));
}

// Tells the server whose screen it is, how many play and their names, on the
// spectators' socket, as the game says so.
class TableReport final : public nebula::DeviceWrapper {
public:
    TableReport(nebula::Device& inner, nebula::RemoteSeat& server) : DeviceWrapper(inner), server_(server) {}
    void players(int count) override {
        server_.send(nebula::cells::byteMessage(nebula::cells::kPlayers, count));
        inner().players(count);
    }
    void turn(int player) override {
        server_.send(nebula::cells::byteMessage(nebula::cells::kTurn, player));
        inner().turn(player);
    }
    void named(int player, std::string_view name) override {
        server_.send(nebula::cells::byteMessage(nebula::cells::kName, player) + std::string(name));
        inner().named(player, name);
    }

private:
    nebula::RemoteSeat& server_;
};

// One table of the server, in a process of its own: the spectators' socket
// on descriptor 3 and the four seats' on 4 to 7. Its recording and saved
// games go into `folder`; with --resume, the game goes on in its recording.
int playTable(const Options& options) {
    namespace fs = std::filesystem;
    const fs::path folder = options.tableProcess;
    try {
        nebula::SignalWatcher signals;
        nebula::GameClock clock;
        std::vector<std::unique_ptr<nebula::RemoteSeat>> sockets;
        for (int fd = 3; fd <= 3 + nebula::SeatsDevice::kMaxSeats; ++fd) {
            sockets.push_back(std::make_unique<nebula::RemoteSeat>(nebula::UniqueFd(fd), signals, clock));
        }
        nebula::SeatsDevice seats(*sockets[1], signals);
        for (int n = 2; n <= nebula::SeatsDevice::kMaxSeats; ++n) {
            seats.sitDown(n, *sockets[static_cast<std::size_t>(n)], "");
        }
        seats.watchWith(sockets[0].get());
        TableReport report(seats, *sockets[0]);

        nebula::SessionOptions so;
        // A table closed before its game's end is taken up from its recording.
        if (options.resume) {
            so.resume = *options.resume;
        } else {
            so.record = (folder / "recording").string();
        }
        so.seed = options.seed;
        so.speed = options.speed.value_or(1);
        so.gameVersion = std::string(nebula::kVersion);
        so.saveFolder = folder / "saves";
        so.recordingFolder = folder;
        nebula::Session session(std::move(so));
        nebula::Console console(session.attach(&report));
        nebula::GameRandom random(session.seed());
        nebula::Game game(console, random, session.saves());
        game.onBegin = [&](const nebula::Game& g) { session.gameBegan(g.state); };
        game.afterYear = [&](const nebula::Game& g) {
            session.yearDone(g.state.year - 1, nebula::storedStateChecksum(g.state));
        };
        std::string outcome = "The game is over.";
        try {
            const nebula::GameEnd end = nebula::runGame(game);
            session.gameEnded(game.state, end == nebula::GameEnd::quit);
        } catch (const nebula::InputClosed& closed) {
            outcome = std::string("The game ended: ") + closed.what() + ".";
        }
        try {
            sockets[0]->send(std::string(1, nebula::cells::kEnd) + outcome);
        } catch (const nebula::InputClosed&) {
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nebula: table %s: %s\n", folder.c_str(), e.what());
        return 1;
    }
}

void sayListening(const std::string& address) {
    std::printf("nebula: serving tables at http://%s/\n", address.c_str());
    std::fflush(stdout);
}

int serveTables(const Options& options) {
    nebula::ServeSettings settings;
    if (!options.listen.empty()) {
        auto colon = options.listen.rfind(':');
        settings.address = options.listen.substr(0, colon);
        if (settings.address.size() > 2 && settings.address.front() == '[')
            settings.address = settings.address.substr(1, settings.address.size() - 2);
        settings.port = static_cast<unsigned short>(std::stoi(options.listen.substr(colon + 1)));
    }
    settings.stateFolder = options.state.empty() ? nebula::defaultRecordingFolder() / "server"
                                                 : std::filesystem::path(options.state);
    settings.pages = NEBULA_PAGES_DIR;
    settings.font = NEBULA_SERVER_FONT;
    std::error_code error;
    settings.program = std::filesystem::read_symlink("/proc/self/exe", error);
    settings.speed = options.speed.value_or(1);
    if (options.seed) settings.seed = std::to_string(*options.seed);
    settings.origin = options.origin;
    settings.tablePrefix = options.tablePrefix;
    if (options.maxTables > 0) settings.maxTables = options.maxTables;
    if (options.maxConnections > 0) settings.maxConnections = options.maxConnections;
    if (options.requestTimeout > 0) settings.requestTimeout = std::chrono::seconds(options.requestTimeout);
    if (options.idleLimit > 0) settings.idleLimit = std::chrono::seconds(options.idleLimit);
    try {
        return nebula::serve(settings, sayListening);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nebula: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    if (options.help) printAndExit(usage());
    if (options.version)
        printAndExit(std::string("NEBULA DOMINATION ").append(nebula::kVersion).append("\n"));
    std::setlocale(LC_ALL, "");
    // The rules, through the pager at a terminal.
    if (options.rules) return nebula::showText(nebula::kRulesText);
    if (options.stats) return tellStory(options);
    const std::optional<int> gamesKept = nebula::parseGamesKept(std::getenv("NEBULA_GAMES_KEPT"));
    if (!gamesKept) refuse("NEBULA_GAMES_KEPT needs a number of games of 1 or more");
    if (options.listGames) {
        const std::filesystem::path folder = nebula::defaultRecordingFolder();
        printAndExit(nebula::formatGameList(nebula::listGames(folder), folder));
    }
    if (!options.tableProcess.empty()) return playTable(options);
    if (options.serve) return serveTables(options);
    const std::string tablePath = options.table.empty() ? nebula::defaultTablePath().string() : options.table;
    if (options.join) {
        std::optional<nebula::SignalWatcher> signals;
        try {
            signals.emplace();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nebula: %s\n", e.what());
            return 1;
        }
        return nebula::joinTable(tablePath, options.seat, options.hostUser, *signals);
    }
    // --- Settings that stay: the file's, under what the command line says;
    // a check of a recording neither reads nor keeps them ---------------------
    nebula::SettingsGiven givenSettings;
    if (options.mute) givenSettings.sound = false;
    givenSettings.speed = options.speed;
    givenSettings.palette = options.palette;
    givenSettings.link = options.link;
    if (options.squarePixels) givenSettings.squarePixels = true;
    std::optional<nebula::SettingsFile> settingsFile;
    nebula::Settings settings = givenSettings.over({});
    if (!options.check) {
        settingsFile.emplace(nebula::defaultSettingsFile());
        if (!settingsFile->problem().empty())
            std::fprintf(stderr, "nebula: %s\n", settingsFile->problem().c_str());
        settings = givenSettings.over(settingsFile->settings());
    }
    auto keepSettings = [&] {
        if (settingsFile) settingsFile->change(settings);
    };
    const nebula::Palette* palette = nebula::paletteNamed(settings.palette);
    if (palette == nullptr) palette = &nebula::kPcPalette;
    // -------------------------------------------------------------------------
    // --- Playing from several terminals: the table ---------------------------
    std::optional<nebula::Table> table;
    if (options.host) {
        try {
            table.emplace(tablePath, options.table.empty());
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
        if (options.record) so.record = *options.record;
        if (options.replay) so.replay = *options.replay;
        if (options.resume) so.resume = *options.resume;
        so.check = options.check;
        so.fromYear = options.year;
        so.speed = settings.speed;
        so.seed = options.seed;
        so.muted = !settings.sound;
        so.gameVersion = std::string(nebula::kVersion);
        so.saveFolder = nebula::defaultSaveFolder();
        so.recordingFolder = nebula::defaultRecordingFolder();
        so.gamesKept = *gamesKept;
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
    // The benchmarks' record of when each write, pause and wait happened.
    int paceTrace = -1;
    if (const char* path = std::getenv("NEBULA_PACE_TRACE"))
        paceTrace = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
            } else if (useWindow(options)) {
                nebula::WindowOptions shape;
                shape.squarePixels = settings.squarePixels;
                shape.width = settings.windowWidth;
                shape.height = settings.windowHeight;
                shape.fullScreen = settings.fullScreen;
                shape.palette = palette;
                nebula::passEventsToVanishedWindows();
                screen = &window.emplace(shape, *signals, clock, &*speaker);
            } else {
                nebula::TerminalOptions to{0, 1, "", nebula::localeIsUtf8()};
                to.probeWidth = true;
                // The PC's palette is the terminal's own sixteen; another is sent as RGB.
                if (palette != &nebula::kPcPalette) to.palette = palette;
                to.linkBytesPerSecond = settings.link;
                to.paceTrace = paceTrace;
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
    nebula::Game game(console, random, session->saves());
    game.startMuted = session->startMuted();
    // F9 stays switched for the next game, when the player pressed it.
    game.soundSwitched = [&](bool on) {
        if (!session->live()) return;
        settings.sound = on;
        keepSettings();
    };
    game.onBegin = [&](const nebula::Game& g) { session->gameBegan(g.state); };
    game.afterYear = [&](const nebula::Game& g) {
        session->yearDone(g.state.year - 1, nebula::storedStateChecksum(g.state));
    };
    try {
        const nebula::GameEnd end = nebula::runGame(game);
        session->gameEnded(game.state, end == nebula::GameEnd::quit);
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
        std::fprintf(stderr, "nebula: replay left the recorded game in year %d\n",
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
    if (options.check) {
        int years = session->yearsChecked();
        std::printf("checked %d year%s: final year %d, checksum %016llx\n", years, years == 1 ? "" : "s",
                    static_cast<int>(game.state.year),
                    static_cast<unsigned long long>(nebula::storedStateChecksum(game.state)));
    }
    return 0;
}
