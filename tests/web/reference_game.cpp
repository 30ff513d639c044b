// The native game as the browser tests' reference: plays the keys of a
// recording (its key, type and text events, as if typed live) from its seed
// on the headless device, with the saved games in FOLDER, and prints what
// the browser must show and sound too:
//   wait LINE COLUMN ROW CELLS   at every wait for a key (LINE 1 for a line):
//                                the cursor and the 80 x 25 cells, each its
//                                character and attribute byte in hex
//   year YEAR CHECKSUM           after each year's update
//   tone START HERTZ LENGTH      each tone, in milliseconds of game time
//   end TEXT                     how the game ended
// Usage: nebula_web_reference RECORDING FOLDER [SPEED] [WAITS]
// SPEED is the game's speed (1 sounds the tones, 0 the default plays none);
// WAITS stops after that many waits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/console.h"
#include "core/headless_device.h"
#include "core/random.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/version.h"
#include "replay/recording.h"
#include "replay/session.h"

using namespace nebula;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: nebula_web_reference RECORDING FOLDER [SPEED] [WAITS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Recording recording;
    try {
        recording = parseRecording(in);
    } catch (const RecordingError& e) {
        std::fprintf(stderr, "nebula_web_reference: %s\n", e.what());
        return 2;
    }
    const std::filesystem::path saves = argv[2];
    const double speed = argc > 3 ? std::atof(argv[3]) : 0;
    const long waitsWanted = argc > 4 ? std::atol(argv[4]) : -1;

    SessionOptions so;
    so.seed = recording.header.seed;
    so.muted = recording.header.muted;
    so.speed = speed;
    so.gameVersion = std::string(kVersion);
    so.saveFolder = saves;
    so.record = std::filesystem::temp_directory_path() / ("nebula-web-reference-" + std::to_string(getpid()));
    so.realTimeWaits = false;
    std::optional<Session> session(std::in_place, so);
    HeadlessDevice device;
    for (const RecordedEvent& e : recording.events) {
        if (e.kind == RecordedEvent::Kind::key || e.kind == RecordedEvent::Kind::type) device.pressKey(e.key);
    }
    Console con(session->attach(&device));
    GameRandom random(session->seed());
    Game game(con, random, session->saves());
    game.startMuted = session->startMuted();
    game.afterYear = [&](const Game& g) {
        const std::uint64_t checksum = storedStateChecksum(g.state);
        session->yearDone(g.state.year - 1, checksum);
        std::printf("year %d %016llx\n", g.state.year - 1, static_cast<unsigned long long>(checksum));
    };
    long waits = 0;
    device.onWait = [&] {
        if (waits++ == waitsWanted) throw InputClosed("enough waits");
        std::printf("wait %d %d %d ", device.waitingFor() == Read::line ? 1 : 0, con.cursorColumn(),
                    con.cursorRow());
        for (const auto& row : con.cells())
            for (const Cell& cell : row) std::printf("%02x%02x", cell.ch, cell.attr);
        std::printf("\n");
    };
    std::string end = "the game is over";
    try {
        runGame(game);
    } catch (const InputClosed& e) {
        end = e.what();
    }
    for (const ToneRecord& t : device.tones())
        std::printf("tone %lld %d %lld\n", t.startMs, t.hertz, t.lengthMs);
    std::printf("end %s\n", end.c_str());
    // A run that stops before the game begins has made no recording.
    std::optional<std::filesystem::path> written = session->recordingPath();
    session.reset();
    if (written) std::filesystem::remove(*written);
    return 0;
}
