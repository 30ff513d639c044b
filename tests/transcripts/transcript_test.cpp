// Whole games played on the headless console and compared with their
// transcripts in tests/transcripts/*.txt: the screen at every wait for a
// key and at every pause long enough to be read, every tone with its time,
// and the bytes of every saved file. They hold what the player sees, hears
// and saves, so that a change of the code beneath can be shown to leave all
// of it as it was; the first difference is named.
//
// The keys of each game are below. After a change that is meant to alter
// what the player sees, hears or saves, write the transcripts anew with
//   NEBULA_UPDATE_TRANSCRIPTS=1 build-test/nebula_tests --gtest_filter='*Transcript*'
// and read their diff before committing them.
//
// What the test needs of the game: runGame, Game, GameRandom with a seed,
// the names of the keys, the headless console (its key script and key
// source, onWait, onPause, waitingFor(), tones(), now(), the cells and the
// cursor) and the files in the save folder.
#include "transcripts/transcript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/game.h"
#include "core/headless_device.h"
#include "core/key_names.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "support/screen.h"
#include "support/test_game.h"

namespace nebula {
namespace {

// One run of the program: the seed of its random source, the keys typed
// from the title on (the setup or the load), and the keys of the turns.
// Each entry of `turns` is typed when the command menu waits and nothing is
// left to type; once they are used up every turn ends with F10. Any other
// wait with nothing left to type gets Enter.
struct RunScript {
    std::uint64_t seed = 1;
    std::string start;
    std::vector<std::string> turns;
};

struct GameScript {
    std::string name;   // the file tests/transcripts/<name>.txt
    std::string about;  // what the game shows, for its header
    std::vector<RunScript> runs;
};

// Keys as text: a character is its key, '|' is Enter, <BS> is Backspace,
// and the extended keys go by the names recordings give them: <F1>,
// <ALT-S>.
std::vector<KeyPress> keysOf(std::string_view text) {
    std::vector<KeyPress> keys;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|') {
            keys.push_back({kEnter, false});
        } else if (text[i] == '<') {
            std::size_t close = text.find('>', i);
            std::string_view name = text.substr(i + 1, close - i - 1);
            if (name == "BS") {
                keys.push_back({kBackspace, false});
            } else if (std::optional<std::uint8_t> named = namedKeyScan(name)) {
                keys.push_back({*named, true});
            } else {
                ADD_FAILURE() << "unknown key <" << name << ">";
            }
            i = close;
        } else {
            keys.push_back({static_cast<std::uint8_t>(text[i]), false});
        }
    }
    return keys;
}

// Types the turns of a run. Its choice depends only on whether the game
// waits at the command menu, so a game that asks the same gets the same keys.
class TurnTyper {
public:
    TurnTyper(const HeadlessConsole& con, const std::vector<std::string>& turns) : con_(con), turns_(turns) {}

    std::optional<KeyPress> next() {
        if (++typed_ > kMostKeys) return std::nullopt;
        if (pending_.empty() && testing::atCommandMenu(con_)) {
            if (turn_ < turns_.size()) {
                std::vector<KeyPress> keys = keysOf(turns_[turn_++]);
                pending_.assign(keys.begin(), keys.end());
            } else {
                return KeyPress{scan::kF10, true};
            }
        }
        if (pending_.empty()) return KeyPress{kEnter, false};
        KeyPress key = pending_.front();
        pending_.pop_front();
        return key;
    }

private:
    static constexpr int kMostKeys = 20000;  // a game that never ends closes its input
    const HeadlessConsole& con_;
    const std::vector<std::string>& turns_;
    std::size_t turn_ = 0;
    std::deque<KeyPress> pending_;
    int typed_ = 0;
};

// The headless console tells of each pause before it passes (onPause).
using RecordingConsole = HeadlessConsole;

// A pause this long shows a screen the player reads, so it is recorded.
constexpr int kShownMs = 300;

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the runs of a game one after the other on one save folder.
transcript::Transcript play(const GameScript& game, const std::filesystem::path& folder) {
    transcript::Transcript result;
    std::map<std::string, std::vector<std::uint8_t>> savedBefore;
    for (const RunScript& script : game.runs) {
        RecordingConsole con;
        GameRandom rng(script.seed);
        testing::TestSaves saves;
        saves.useFolder(folder);
        Game g(con, rng, saves);
        for (KeyPress key : keysOf(script.start)) con.pressKey(key);
        TurnTyper typer(con, script.turns);
        con.keySource = [&] { return typer.next(); };

        transcript::Run run;
        std::size_t tonesTaken = 0;
        // Tones that have ended, in order; at the end also one still sounding.
        auto takeTones = [&](bool all) {
            const auto& tones = con.tones();
            while (tonesTaken < tones.size() && (all || tones[tonesTaken].lengthMs >= 0)) {
                const ToneRecord& t = tones[tonesTaken++];
                run.events.emplace_back(transcript::Tone{t.startMs, t.hertz, t.lengthMs});
            }
        };
        auto snapshot = [&] {
            return transcript::Snapshot{con.now(), con.cursorColumn(), con.cursorRow(), con.cells()};
        };
        Screen lastShown{};
        con.onWait = [&] {
            takeTones(false);
            run.events.emplace_back(snapshot());
            lastShown = con.cells();
        };
        con.onPause = [&](int milliseconds) {
            if (milliseconds < kShownMs || lastShown == con.cells()) return;
            takeTones(false);
            transcript::Snapshot shown = snapshot();
            shown.pauseMs = milliseconds;
            run.events.emplace_back(shown);
            lastShown = con.cells();
        };
        try {
            runGame(g);
        } catch (const InputClosed& closed) {
            run.events.emplace_back(transcript::Closed{closed.what()});
        }
        takeTones(true);
        run.end = snapshot();

        std::vector<std::filesystem::path> paths;
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                paths.push_back(entry.path());
        }
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::string name = path.filename().string();
            std::vector<std::uint8_t> bytes = fileBytes(path);
            if (savedBefore[name] != bytes) run.files.push_back({name, bytes});
            savedBefore[name] = bytes;
        }
        result.push_back(std::move(run));
    }
    return result;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool updating() {
    const char* value = std::getenv("NEBULA_UPDATE_TRANSCRIPTS");
    return value && *value && std::string_view(value) != "0";
}

// The turns of a run, a turn as one string: its commands, each typed at its
// own menu, are separated by blanks.
std::vector<std::string> turnsOf(std::initializer_list<std::string_view> turns) {
    std::vector<std::string> commands;
    for (std::string_view turn : turns) {
        std::istringstream words{std::string(turn)};
        for (std::string command; words >> command;) commands.push_back(command);
    }
    return commands;
}

// The games. Each seed was picked from a few hundred so that the game's few
// years hold what its description says; another seed or another key plays
// other years.
const std::vector<GameScript>& games() {
    static const std::vector<GameScript> all = {
        {"one_player",
         "One player, four years, then Alt-Q.\n"
         "Setup: a load answer that is neither Y nor N, 7 players refused, Backspace in a\n"
         "name, 20 years refused, a minimum production of 150, a galaxy refused.\n"
         "Turns: distance finder, five fleets, command summary; a probe, an order refused\n"
         "for want of ships, a fleet, starscan; inventory, ship logs, probe history, sound\n"
         "off (a year end without tones); sound on, a second refusal.\n"
         "Year ends: production changes, a takeover by the player, attacks of the player\n"
         "and of the computer thwarted, a photon storm, a black hole, a computer fleet\n"
         "landing.",
         {{129, "|x|N|7|1|ANX<BS>NA|ADMIRAL|20|50|150|N|Y|",
           turnsOf({
               "<F3>A|B| <F1>A|B|40| <F1>A|C|40| <F1>A|D|40| <F1>A|E|40| <F1>A|F|40| <F6> <F10>",
               "<F2>A|G| <F1>A|G|9999| <F1>A|G|30| <F4> <F10>",
               "<F5> <F7> <F8> <F9> <F10>",
               "<F9> <F1>A|H|30| <F10>",
               "<ALT-Q>",
           })}}},
        {"two_players_save_load",
         "Two players, saved in one run and loaded in the next.\n"
         "Run 1: two years with fleets (one of player 2 against player 1), a command\n"
         "summary, production changes and a nova; in the third year player 2 saves under\n"
         "an empty name (refused), presses Alt-S at the menu that follows (not acted on),\n"
         "saves as MIDGAME, sends a fleet and quits. The four saved files follow.\n"
         "Run 2: a name that is not saved (FILE NOT FOUND!), then MIDGAME: player 2's turn\n"
         "again, two years with fleets, a black hole, a takeover and an attack thwarted,\n"
         "then player 1 quits.",
         {{12, "|N|2|AL|ADM|BO|CPT|50|0|Y|",
           turnsOf({
               "<F1>A|C|40| <F1>A|D|40| <F1>A|E|40| <F10>",
               "<F1>B|F|40| <F1>B|G|40| <F1>B|A|60| <F10>",
               "<F6> <F10>",
               "<F10>",
               "<F10>",
               "<ALT-S>| <ALT-S> <ALT-S>MIDGAME| <F1>B|H|30| <ALT-Q>",
           })},
          {21, "|Y|NOPE|Y|MIDGAME|",
           turnsOf({
               "<F1>B|H|30| <F10>",
               "<F1>A|I|30| <F10>",
               "<F10>",
               "<ALT-Q>",
           })}}},
        {"three_players",
         "Three players, three years, then player 1 quits; players 2 and 3 see only their maps.\n"
         "Fleets of every player (players 1 and 3 against each other), starscan,\n"
         "inventory; a photon storm, a black hole, a takeover by player 2, an attack of\n"
         "player 3 thwarted, production changes.",
         {{323, "|N|3|AL|ADM|BO|CPT|CY|LT|50|0|Y|",
           turnsOf({
               "<F1>A|D|40| <F1>A|E|40| <F1>A|C|60| <F10>",
               "<F1>B|F|50| <F1>B|G|50| <F10>",
               "<F1>C|H|40| <F1>C|I|40| <F1>C|A|60| <F10>",
               "<F4> <F10>",
               "<F5> <F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<ALT-Q>",
           })}}},
        {"four_players",
         "Four players, two years, then player 3 quits and player 4 sees only his map.\n"
         "Fleets of every player (player 1 against player 2), production changes, a\n"
         "photon storm and a nova on player 1's home, who plays on without a planet.",
         {{307, "|N|4|AL|ADM|BO|CPT|CY|LT|DI|GEN|50|0|Y|",
           turnsOf({
               "<F1>A|E|40| <F1>A|B|50| <F10>",
               "<F1>B|F|40| <F10>",
               "<F1>C|G|40| <F1>C|D|40| <F10>",
               "<F1>D|H|40| <F1>D|I|40| <F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<ALT-Q>",
           })}}},
    };
    return all;
}

void PrintTo(const GameScript& game, std::ostream* out) { *out << game.name; }

class Transcript : public ::testing::TestWithParam<GameScript> {};

TEST_P(Transcript, MatchesTheRecordedGame) {
    const GameScript& game = GetParam();
    auto folder = std::filesystem::temp_directory_path() /
                  ("nebula-transcript-" + std::to_string(getpid()) + "-" + game.name);
    std::filesystem::remove_all(folder);
    transcript::Transcript actual = play(game, folder);
    std::filesystem::remove_all(folder);
    for (std::size_t r = 0; r < actual.size(); ++r) {
        for (const transcript::Event& event : actual[r].events) {
            if (const auto* closed = std::get_if<transcript::Closed>(&event)) {
                ADD_FAILURE() << "game " << game.name << ", run " << r + 1
                              << ": the keys ran out before the end (" << closed->why << ")";
            }
        }
    }

    auto fixture = std::filesystem::path(NEBULA_SOURCE_DIR) / "tests" / "transcripts" / (game.name + ".txt");
    if (updating()) {
        std::string header = game.about +
                             "\n\nWritten by transcript_test.cpp with NEBULA_UPDATE_TRANSCRIPTS=1;\n"
                             "the form is described in transcript.h.";
        std::ofstream(fixture, std::ios::binary) << transcript::write(actual, header);
    }
    ASSERT_TRUE(std::filesystem::exists(fixture))
        << fixture << " is missing; NEBULA_UPDATE_TRANSCRIPTS=1 writes it";
    std::string error;
    std::optional<transcript::Transcript> expected = transcript::read(readText(fixture), error);
    ASSERT_TRUE(expected) << fixture << ", " << error;
    std::string difference = transcript::firstDifference(*expected, actual);
    if (!difference.empty()) ADD_FAILURE() << "game " << game.name << ", " << difference;
}

INSTANTIATE_TEST_SUITE_P(Games, Transcript, ::testing::ValuesIn(games()),
                         [](const ::testing::TestParamInfo<GameScript>& param) { return param.param.name; });

}  // namespace
}  // namespace nebula
