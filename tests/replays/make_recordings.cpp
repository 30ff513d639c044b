// Makes the recorded games of tests/replays/: each a whole game played on
// the headless device by a scripted player that reads the screen, recorded
// through the same session as the real game. Run it again (it is built
// with the tests as nebula_make_recordings) when a change to the game is
// meant to change them:
//   build-test/nebula_make_recordings tests/replays
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/version.h"
#include "replay/session.h"

using namespace nebula;

namespace {

// One recorded game: the setup typed, and what the players do.
struct Plan {
    std::string file;
    std::uint64_t seed = 1;
    std::vector<std::string> setup;  // lines typed after the title, up to the galaxy
    int years = 50;                  // of a new game, for the bot's own use
    // (yearsElapsed, player) at which the player saves under `saveName`.
    std::optional<std::pair<int, int>> saveAt;
    // Typed at the file name prompt whenever it comes up; left empty, line() answers with Enter
    // alone.
    std::string saveName;
    // yearsElapsed at which the first player quits.
    std::optional<int> quitAt;
    // Each player tries each of the other commands once in this year.
    int commandsAt = 1;
};

// Stands in for the keyboard: record() makes next() the device's key source, and each answer
// depends on the text at the cursor. At the menu menuKey() picks the command and, for an attack,
// fixes target_ and ships_ first, because the prompts that follow read them. The device, console,
// state and plan are held by reference and must outlive the bot.
class Bot {
public:
    Bot(HeadlessDevice& dev, Console& con, const GameState& s, const Plan& plan)
        : dev_(dev), con_(con), s_(s), plan_(plan) {}

    std::optional<KeyPress> next() {
        // Ends a game in which the bot is stuck on a screen its answers never leave. Only keys
        // returned from here are counted, not those line() types ahead.
        if (++keys_ > 2'000'000) return std::nullopt;
        if (atMenu()) return menuKey();
        if (prompt("SEND FROM PLANET: ")) return line(std::string(1, ownLetter()));
        if (prompt("SEND TO PLANET  : ")) return line(std::string(1, target_));
        if (prompt("SHIPS (ENTER=ABORT) : ")) return line(std::to_string(ships_));
        if (prompt("FROM PLANET: ") || prompt("LAUNCH FROM    :  ")) return line(std::string(1, ownLetter()));
        if (prompt("TO PLANET  : ") || prompt("PLANET TO PROBE:  ")) return line(std::string(1, anyLetter()));
        if (prompt("NAME (NO EXTENSION): ")) return line(plan_.saveName);
        return KeyPress{kEnter, false};
    }

    // Notes which reports the game has shown.
    void noteScreen() {
        // The set keeps a mark once however often it is seen, and in alphabetical order for the
        // line record() prints.
        for (int row = 1; row <= 24; ++row) {
            std::string text = con_.rowText(row);
            for (const char* mark :
                 {"TAKES OVER!", "IS THWARTED!", "HIT BY PHOTON STORM!", "DESTROYED BY NOVA!!",
                  "ENGULFED BY A BLACK HOLE!", "FILE NOT FOUND!", "HAVE ARRIVED AT"}) {
                if (text.find(mark) != std::string::npos) seen.insert(mark);
            }
        }
    }

    std::set<std::string> seen;

private:
    bool atMenu() const { return con_.text(1, 20, 9) == "F1=ATTACK" && con_.cursorRow() == 23; }

    // The text must start in column 1 of the cursor's row with the cursor right behind it: "FROM
    // PLANET: " has 13 characters, so the cursor must be in column 14. The fixed start keeps "SEND
    // FROM PLANET: " from matching it too.
    bool prompt(std::string_view text) const {
        int row = con_.cursorRow();
        return con_.text(1, row, static_cast<int>(text.size())) == text &&
               con_.cursorColumn() == static_cast<int>(text.size()) + 1;
    }

    // The keys of a turn: the planned commands one by one, then F10.
    KeyPress menuKey() {
        // One number for each player and year: year 3, player 2 gives 26. The plans have at most
        // four players, so a factor of 8 keeps two turns from sharing a number. The list is
        // rebuilt only when the number changes; later menus of the same turn carry on with it.
        int turn = s_.yearsElapsed * 8 + s_.currentPlayer;
        if (turn != turn_) {
            turn_ = turn;
            todo_.clear();
            // At or after the year, so the quit still comes if no menu was reached in exactly that
            // year.
            if (plan_.quitAt && s_.yearsElapsed >= *plan_.quitAt) {
                todo_.push_back({scan::kAltQ, true});
            } else {
                // Compares the year alone, so the commands are queued for each player whose menu
                // comes up in it.
                if (s_.yearsElapsed == plan_.commandsAt) {
                    for (int f = 2; f <= 8; ++f) todo_.push_back({scan::f(f), true});
                    todo_.push_back({scan::f(9), true});
                    todo_.push_back({scan::f(9), true});
                }
                // The casts make this a pair of ints, the type saveAt holds.
                if (plan_.saveAt && *plan_.saveAt == std::pair{static_cast<int>(s_.yearsElapsed),
                                                               static_cast<int>(s_.currentPlayer)})
                    todo_.push_back({scan::kAltS, true});
                // Fleets: one large at a weak planet, one small at a strong one.
                todo_.push_back({scan::kF1, true});
                todo_.push_back({scan::kF1, true});
                fleets_ = 0;
            }
            // Last in the list whatever was queued before it, which also brings the recursion
            // below to an end.
            todo_.push_back({scan::kF10, true});
        }
        KeyPress key = todo_.front();
        todo_.erase(todo_.begin());
        if (key == KeyPress{scan::kF1, true}) {
            // The F1 entry is already erased, so the call moves on to the next one: F1, F1, F10
            // without a planet comes out as F10.
            if (!ownsAPlanet()) return menuKey();
            chooseFleet(fleets_++);
        }
        return key;
    }

    // Sets target_ and ships_ for the attack about to be typed. With 90 ships available the first
    // fleet takes 90 * 2 / 3 = 60, while the second would take 90 / 20 = 4; both are raised to at
    // least 1.
    void chooseFleet(int which) {
        int from = ownPlanet();
        int available = s_.planet(from).shipsAvailable;
        // Weakest and strongest planets of the other sides.
        int weak = 0, strong = 0;
        for (int i = 1; i <= kPlanetCount; ++i) {
            const Planet& p = s_.planet(i);
            if (p.destroyed() || p.owner == s_.currentPlayer) continue;
            // Strict comparisons, so among equal planets the first letter wins.
            if (weak == 0 || p.ships < s_.planet(weak).ships) weak = i;
            if (strong == 0 || p.ships > s_.planet(strong).ships) strong = i;
        }
        // No other side has a planet left: the fleet is aimed at the planet it starts from.
        if (weak == 0) weak = strong = from;
        if (which == 0) {
            target_ = static_cast<char>('A' + weak - 1);
            ships_ = std::max(1, available * 2 / 3);
        } else {
            target_ = static_cast<char>('A' + strong - 1);
            ships_ = std::max(1, available / 20);
        }
    }

    // Splits an answer between the two ways in: the first character is returned as the key asked
    // for now, the rest and Enter wait in the device. "60" returns '6' and queues '0' and Enter.
    std::optional<KeyPress> line(const std::string& text) {
        dev_.typeKeys(text.substr(text.empty() ? 0 : 1));
        if (!text.empty()) dev_.pressKey({kEnter, false});
        return KeyPress{static_cast<std::uint8_t>(text.empty() ? kEnter : text[0]), false};
    }

    bool ownsAPlanet() const {
        for (int i = 1; i <= kPlanetCount; ++i)
            if (s_.planet(i).owner == s_.currentPlayer) return true;
        return false;
    }

    // The player's planet with the most ships available, or 1 when he has none, so that
    // ownLetter() still gives a letter.
    int ownPlanet() const {
        int best = 0;
        for (int i = 1; i <= kPlanetCount; ++i)
            if (s_.planet(i).owner == s_.currentPlayer &&
                (best == 0 || s_.planet(i).shipsAvailable > s_.planet(best).shipsAvailable))
                best = i;
        return best == 0 ? 1 : best;
    }

    char ownLetter() const { return static_cast<char>('A' + ownPlanet() - 1); }

    // Draws again until the planet is not destroyed, so at least one must be left. The player's
    // own planets can come up too.
    char anyLetter() {
        for (;;) {
            int i = 1 + dice_.random(kPlanetCount);
            if (!s_.planet(i).destroyed()) return static_cast<char>('A' + i - 1);
        }
    }

    HeadlessDevice& dev_;
    Console& con_;
    const GameState& s_;
    const Plan& plan_;
    // Separate from the game's generator, so the bot's draws do not shift the game's random
    // numbers.
    GameRandom dice_{77};
    long keys_ = 0;
    int turn_ = -1;
    std::vector<KeyPress> todo_;
    int fleets_ = 0;
    char target_ = 'A';
    int ships_ = 1;
};

// Plays one plan from the title on and returns false if the input ran out first. The session comes
// first because the console draws on the device it attaches and the game's generator starts from
// its seed.
bool record(const Plan& plan, const std::filesystem::path& folder, const std::filesystem::path& saves) {
    SessionOptions so;
    so.record = folder / plan.file;
    so.seed = plan.seed;
    so.speed = 1;
    so.gameVersion = std::string(kVersion);
    so.saveFolder = saves;
    so.realTimeWaits = false;
    Session session(so);
    HeadlessDevice dev;
    Console con(session.attach(&dev));
    GameRandom random(session.seed());
    Game game(con, random, session.saves());
    // The state handed over is already in the next year, so 2301 is reported as 2300.
    game.afterYear = [&](const Game& g) { session.yearDone(g.state.year - 1, storedStateChecksum(g.state)); };
    // The title and setup answers are queued ahead of the bot, which knows none of those prompts.
    dev.typeLine("");  // the title
    for (const std::string& l : plan.setup) dev.typeLine(l);
    Bot bot(dev, con, game.state, plan);
    dev.keySource = [&] { return bot.next(); };
    // Shorter pauses are passed over, which spares reading all 24 rows at each of them.
    dev.onPause = [&](int ms) {
        if (ms >= 200) bot.noteScreen();
    };
    dev.onWait = [&] { bot.noteScreen(); };
    bool ended = true;
    try {
        runGame(game);
    } catch (const InputClosed&) {
        ended = false;
    }
    std::string marks;
    for (const std::string& m : bot.seen) marks += " [" + m + "]";
    std::printf("%s: %s after %d years, year %d;%s\n", plan.file.c_str(), ended ? "ended" : "LOST ITS WAY",
                static_cast<int>(game.state.yearsElapsed), static_cast<int>(game.state.year), marks.c_str());
    return ended;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: nebula_make_recordings FOLDER [SEED-OFFSET]\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::uint64_t offset = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    std::filesystem::path saves = std::filesystem::temp_directory_path() / "nebula-make-recordings";
    // Saves left by an earlier run must not be there when the plans look for theirs.
    std::filesystem::remove_all(saves);
    std::filesystem::create_directories(saves);

    std::vector<Plan> plans;
    auto makePlan = [](std::string file, std::uint64_t seed, std::vector<std::string> setup) {
        Plan p;
        p.file = std::move(file);
        p.seed = seed;
        p.setup = std::move(setup);
        return p;
    };
    Plan one = makePlan("one-player-quits.rec", 11 + offset, {"N", "1", "ADA", "ADMIRAL", "60", "0", "Y"});
    one.quitAt = 25;
    plans.push_back(one);
    Plan save = makePlan("two-players-save.rec", 22 + offset,
                         {"N", "2", "ADA", "ADMIRAL", "BO", "CAPTAIN", "50", "0", "Y"});
    save.saveAt = std::pair{4, 2};
    save.saveName = "REPLAYS";
    save.quitAt = 12;
    plans.push_back(save);
    // Looks for a name that is not there, then loads the game saved above.
    Plan load = makePlan("two-players-load.rec", 33 + offset, {"Y", "NOSUCH", "Y", "REPLAYS"});
    // The save was made with 4 years elapsed, so the default of 1 would never come round in the
    // loaded game.
    load.commandsAt = 6;
    plans.push_back(load);
    Plan four = makePlan(
        "four-players.rec", 44 + offset,
        {"N", "4", "ADA", "ADMIRAL", "BO", "CAPTAIN", "CY", "MAJOR", "DI", "ENSIGN", "120", "0", "Y"});
    four.commandsAt = 3;
    plans.push_back(four);

    bool ok = true;
    // record() stands before && so that the remaining plans are played even after one has failed.
    // The order of the list matters as well: the loading plan needs the save of the one before it.
    for (const Plan& plan : plans) ok = record(plan, folder, saves) && ok;
    std::filesystem::remove_all(saves);
    return ok ? 0 : 1;
}
