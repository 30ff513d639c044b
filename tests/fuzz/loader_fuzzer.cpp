// Arbitrary bytes as the four files of a saved game. The decoder must
// refuse or accept without crashing, and a game it accepts must be playable:
// it re-encodes to a save that decodes again, every planet left can be
// probed and shows percentages of 0.00 to 100.00, and a year of it runs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "commands/commands.h"
#include "core/headless_device.h"
#include "map/map.h"
#include "opponent/opponent.h"
#include "savegame/save_codec.h"
#include "support/test_game.h"
#include "update/update.h"

namespace {

// Input: three little-endian 16-bit lengths for the first three files,
// then their bytes; the rest is the fourth file.
bool split(std::span<const std::uint8_t> data, std::span<const std::uint8_t> (&files)[4]) {
    if (data.size() < 6) return false;
    std::size_t at = 6;
    for (int i = 0; i < 3; ++i) {
        std::size_t length = data[2 * i] | (data[2 * i + 1] << 8);
        if (at + length > data.size()) return false;
        files[i] = data.subspan(at, length);
        at += length;
    }
    files[3] = data.subspan(at);
    return true;
}

// The probe report's text at a gas line: a percentage of 0.00 to 100.00,
// right-aligned in five columns, then "%".
bool showsPercentage(const std::string& text) {
    std::size_t end = text.find('%');
    if (end == std::string::npos) return false;
    std::size_t start = text.find_first_not_of(' ');
    std::string number = text.substr(start, end - start);
    if (number.size() < 4 || number.size() > 6 || number[number.size() - 3] != '.') return false;
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (i != number.size() - 3 && (number[i] < '0' || number[i] > '9')) return false;
    }
    return number.size() < 6 || number == "100.00";
}

void probeEveryPlanet(nebula::Game& game, nebula::HeadlessConsole& con) {
    const nebula::GameState& s = game.state;
    int from = 0;
    for (int i = 1; i <= nebula::kPlanetCount && from == 0; ++i) {
        if (s.planet(i).owner == s.currentPlayer) from = i;
    }
    if (from == 0) return;
    con.onWait = [&con] {
        if (con.text(31, 2, 18) != "PLANETARY READINGS") return;
        for (int row = 15; row <= 18; ++row) {
            if (!showsPercentage(con.text(56, row, 8))) __builtin_trap();
        }
    };
    for (int to = 1; to <= nebula::kPlanetCount; ++to) {
        if (s.planet(to).destroyed()) continue;
        con.typeLine(std::string(1, static_cast<char>(64 + from)));
        con.typeLine(std::string(1, static_cast<char>(64 + to)));
        // The report waits for Enter, which the key source gives.
        nebula::planetaryProbe(game);
    }
    con.onWait = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::span<const std::uint8_t> files[4];
    if (!split({bytes, size}, files)) return 0;
    auto saved = nebula::decodeSavedGame(files[0], files[1], files[2], files[3]);
    if (!saved) return 0;

    nebula::HeadlessConsole con;
    con.keySource = [] { return nebula::KeyPress{nebula::kEnter, false}; };
    nebula::GameRandom random(1);
    nebula::testing::TestSaves saves;
    nebula::Game game(con, random, saves);
    game.state.soundFactor = 1;
    nebula::takeSavedGame(game.state, *saved);

    auto again = nebula::encodeSavedGame(game.state);
    if (!nebula::decodeSavedGame(again[0], again[1], again[2], again[3])) __builtin_trap();

    game.state.currentPlayer = game.state.savedCurrentPlayer;
    probeEveryPlanet(game, con);
    nebula::drawStandingsPanel(game);
    nebula::showPlayerMap(game);
    nebula::computerOrders(game);
    nebula::showYearEndMap(game);
    nebula::galacticUpdate(game);
    nebula::showFinalStandings(game);
    return 0;
}
