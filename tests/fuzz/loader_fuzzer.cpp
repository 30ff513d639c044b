// Arbitrary bytes as the four files of a saved game. The decoder must
// refuse or accept without crashing, and a game it accepts must be playable:
// it re-encodes to a save that decodes again, and a year of it runs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "commands/commands.h"
#include "core/headless_device.h"
#include "map/map.h"
#include "opponent/opponent.h"
#include "savegame/save_codec.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::span<const std::uint8_t> files[4];
    if (!split({bytes, size}, files)) return 0;
    auto saved = nebula::decodeSavedGame(files[0], files[1], files[2], files[3]);
    if (!saved) return 0;

    nebula::HeadlessConsole con;
    con.keySource = [] { return nebula::KeyPress{nebula::kEnter, false}; };
    nebula::GameRandom random(1);
    nebula::Game game(con, random);
    game.state.soundFactor = 1;
    nebula::takeSavedGame(game.state, *saved);

    auto again = nebula::encodeSavedGame(game.state);
    if (!nebula::decodeSavedGame(again[0], again[1], again[2], again[3])) __builtin_trap();

    game.state.currentPlayer = game.state.savedCurrentPlayer;
    nebula::drawStandingsPanel(game);
    nebula::showPlayerMap(game);
    nebula::computerOrders(game);
    nebula::showYearEndMap(game);
    nebula::galacticUpdate(game);
    nebula::showFinalStandings(game);
    return 0;
}
