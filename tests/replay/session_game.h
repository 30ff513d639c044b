// A whole game run through a recording session on a headless device, wired
// as the game's main wires it: the session's devices and saves, its seed,
// and the notes of the game's beginning, years and end.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "replay/session.h"

namespace nebula::testing {

// Options of a live game recorded into the library in `state`, played on
// a headless device at no speed from one seed, its waits taking no time.
inline SessionOptions libraryOptions(const std::filesystem::path& state, const std::filesystem::path& saves) {
    SessionOptions o;
    o.recordingFolder = state;
    o.saveFolder = saves;
    o.speed = 0;
    o.gameVersion = "test";
    o.realTimeWaits = false;
    o.seed = 2024;
    return o;
}

enum class Ending { over, inputClosed, replayLeft, replayQuit, refused };

// Plays one game of `options` on `screen`. `ready` sees the game before it
// starts (to give the device its keys); the game's console is on `con`.
inline Ending playSession(const SessionOptions& options, Device& screen,
                          const std::function<void(Game&)>& ready = nullptr, std::string* why = nullptr) {
    std::optional<Session> session;
    try {
        session.emplace(options);
    } catch (const RecordingError& e) {
        if (why) *why = e.what();
        return Ending::refused;
    }
    Console con(session->attach(&screen));
    GameRandom random(session->seed());
    Game game(con, random, session->saves());
    game.startMuted = session->startMuted();
    game.onBegin = [&](const Game& g) { session->gameBegan(g.state); };
    game.afterYear = [&](const Game& g) {
        session->yearDone(g.state.year - 1, storedStateChecksum(g.state));
    };
    if (ready) ready(game);
    try {
        const GameEnd end = runGame(game);
        session->gameEnded(game.state, end == GameEnd::quit);
    } catch (const InputClosed&) {
        return Ending::inputClosed;
    } catch (const ReplayLeft& left) {
        if (why) *why = left.what();
        return Ending::replayLeft;
    } catch (const ReplayQuit&) {
        return Ending::replayQuit;
    } catch (const RecordingError& e) {
        if (why) *why = e.what();
        return Ending::refused;
    }
    return Ending::over;
}

// The typed lines of a new game's setup: Enter at the title, no load, the
// players' names (ranks "R1", "R2"...), the years, no lowest production, keep.
inline void typeSetup(HeadlessDevice& dev, const std::vector<std::string>& names, int years) {
    dev.typeLine("");
    dev.typeLine("N");
    dev.typeLine(std::to_string(names.size()));
    for (std::size_t p = 0; p < names.size(); ++p) {
        dev.typeLine(names[p]);
        dev.typeLine("R" + std::to_string(p + 1));
    }
    dev.typeLine(std::to_string(years));
    dev.typeLine("0");
    dev.typeLine("Y");
}

// The k-th key of a player who presses anything: Enter, the turn's end and
// the commands, planet letters and digits, now and then a Backspace; never
// a save or a quit. It depends on k alone, so a game taken up after its
// k-th key goes on with the keys it would have had.
inline KeyPress anyKey(std::uint64_t k) {
    std::uint64_t z = k * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    int roll = static_cast<int>(z % 100);
    auto pick = static_cast<std::uint8_t>((z >> 8) % 26);
    if (roll < 30) return {kEnter, false};
    if (roll < 45) return {scan::f(10), true};
    if (roll < 55) return {scan::f(1), true};
    if (roll < 58) return {scan::f(2 + pick % 7), true};
    if (roll < 78) return {static_cast<std::uint8_t>('A' + pick), false};
    if (roll < 98) return {static_cast<std::uint8_t>('0' + pick % 10), false};
    return {8, false};
}

// A game whose every key is numbered: first the setup's keys (Enter at the
// title, no load, the players and their ranks "R1"..., the years, no lowest
// production, keep), then anyKey(k).
struct NumberedGame {
    std::vector<std::string> names;
    int years = 50;

    KeyPress key(std::uint64_t k) const {
        std::vector<std::string> lines = {"", "N", std::to_string(names.size())};
        for (std::size_t p = 0; p < names.size(); ++p) {
            lines.push_back(names[p]);
            lines.push_back("R" + std::to_string(p + 1));
        }
        for (const char* line : {"", "0", "Y"}) lines.push_back(line);
        lines[lines.size() - 3] = std::to_string(years);
        std::uint64_t at = 0;
        for (const std::string& line : lines) {
            for (char c : line)
                if (at++ == k) return {static_cast<std::uint8_t>(c), false};
            if (at++ == k) return {kEnter, false};
        }
        return anyKey(k);
    }
};

// Gives a numbered game's keys from the `from`-th on; once `quitAfter` have
// been given, Alt-Q at the next command menu, and Enter from then on.
class GameKeys {
public:
    GameKeys(HeadlessDevice& dev, const NumberedGame& game, std::uint64_t from = 0)
        : dev_(dev), game_(game), next_(from) {}
    std::optional<std::uint64_t> quitAfter;
    std::optional<KeyPress> next() {
        if (next_ > 500'000) return std::nullopt;  // lost: stop the game
        if (quitting_) return KeyPress{kEnter, false};
        if (quitAfter && next_ >= *quitAfter && dev_.waitingFor() == Read::key) {
            quitting_ = true;
            return KeyPress{scan::kAltQ, true};
        }
        return game_.key(next_++);
    }
    // The number of the next key: how many were given, counting from 0.
    std::uint64_t given() const { return next_; }
    bool quitting() const { return quitting_; }

private:
    HeadlessDevice& dev_;
    const NumberedGame& game_;
    std::uint64_t next_;
    bool quitting_ = false;
};

// What a recording file holds of its game, times left out: each key as
// its kind and token, and each year's checksum.
struct RecordedGame {
    std::vector<std::string> keys;
    std::vector<std::string> years;
};

inline RecordedGame recordedGame(const std::filesystem::path& path) {
    RecordedGame r;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::size_t kind = line.find(' ');
        if (line.empty() || line[0] == '#' || kind == std::string::npos) continue;
        std::string rest = line.substr(kind + 1);
        if (rest.starts_with("key ") || rest.starts_with("type ")) r.keys.push_back(rest);
        if (rest.starts_with("year ")) r.years.push_back(rest);
    }
    return r;
}

// The keys in the whole lines of a recording file.
inline std::uint64_t keysIn(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream lines(text);
    std::uint64_t keys = 0;
    for (std::string line; std::getline(lines, line);) {
        std::size_t kind = line.find(' ');
        if (line.empty() || line[0] == '#' || kind == std::string::npos) continue;
        if (line.compare(kind + 1, 4, "key ") == 0 || line.compare(kind + 1, 5, "type ") == 0) ++keys;
    }
    return keys;
}

}  // namespace nebula::testing
