// NEBULA DOMINATION in a browser page: the game on the page's device, its
// saved games and recordings in folders the page keeps in the browser's
// storage (IndexedDB). Options come from the page's address, as on the
// command line: --seed N, --speed X, --mute, --replay FILE. One game after
// another: when one ends the page says so and a key starts the next.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/version.h"
#include "replay/session.h"
#include "savegame/save_codec.h"
#include "savegame/save_files.h"
#include "savegame/save_store.h"
#include "web/web_device.h"

// The page's side (web/host.js).
EM_JS(void, nebula_say, (const char* text), { Module.host.say(UTF8ToString(text)); });
EM_JS(void, nebula_game_started, (const char* recording),
      { Module.host.gameStarted(UTF8ToString(recording)); });
EM_JS(void, nebula_year, (int year, const char* checksum),
      { Module.host.year(year, UTF8ToString(checksum)); });
EM_ASYNC_JS(void, nebula_saved, (), { await Module.host.saved(); });
EM_JS(void, nebula_job_done, (int result), { Module.host.jobDone(result); });

namespace {

using namespace nebula;

// The folders the page mounts on its storage before the game starts.
const std::filesystem::path kSaveFolder = "/saves";
const std::filesystem::path kRecordingFolder = "/recordings";

struct WebOptions {
    std::optional<std::uint64_t> seed;
    std::optional<std::string> replay;
    double speed = 1;
    bool mute = false;
};

// What the page's address asked for; what it does not know is said and left out.
WebOptions parseOptions(int argc, char** argv) {
    WebOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mute") {
            options.mute = true;
        } else if (arg == "--seed" && hasValue) {
            char* end = nullptr;
            unsigned long long n = std::strtoull(argv[++i], &end, 10);
            if (*argv[i] != '\0' && *end == '\0' && *argv[i] != '-') options.seed = n;
        } else if (arg == "--speed" && hasValue) {
            char* end = nullptr;
            double x = std::strtod(argv[++i], &end);
            if (*end == '\0' && x >= 0 && x <= 1e6) options.speed = x;
        } else if (arg == "--replay" && hasValue) {
            options.replay = argv[++i];
        } else {
            nebula_say(("unknown option " + std::string(arg) + " left out").c_str());
        }
    }
    return options;
}

// The saved games as the game keeps them, then kept by the browser: each
// save goes to the browser's storage before the game goes on.
class StoredSaves : public SaveStore {
public:
    explicit StoredSaves(SaveStore& inner) : inner_(inner) {}
    bool exists(std::string_view name) override { return inner_.exists(name); }
    ReadSaveFiles read(std::string_view name) override { return inner_.read(name); }
    FileProblem write(std::string_view name, const SaveFileBytes& files) override {
        FileProblem problem = inner_.write(name, files);
        nebula_saved();
        return problem;
    }
    void recover() override { inner_.recover(); }

private:
    SaveStore& inner_;
};

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Plays one game (or replays one); gives what the page says at its end.
std::string playOne(WebDevice& screen, const WebOptions& options) {
    SessionOptions so;
    so.seed = options.seed;
    so.replay = options.replay;
    so.speed = options.speed;
    so.muted = options.mute;
    so.gameVersion = std::string(kVersion);
    so.saveFolder = kSaveFolder;
    so.recordingFolder = kRecordingFolder;
    std::optional<Session> session;
    try {
        session.emplace(std::move(so));
    } catch (const RecordingError& e) {
        return e.what();
    }
    Console console(session->attach(&screen));
    GameRandom random(session->seed());
    StoredSaves saves(session->saves());
    Game game(console, random, saves);
    game.startMuted = session->startMuted();
    game.afterYear = [&](const Game& g) {
        const std::uint64_t checksum = storedStateChecksum(g.state);
        session->yearDone(g.state.year - 1, checksum);
        nebula_year(g.state.year - 1, hex16(checksum).c_str());
    };
    auto recording = session->recordingPath();
    nebula_game_started(recording ? recording->filename().c_str() : "");
    try {
        const GameEnd end = runGame(game);
        session->gameEnded(game.state, end == GameEnd::quit);
    } catch (const ReplayEnded&) {
    } catch (const ReplayQuit&) {
        return "the replay is over";
    } catch (const ReplayLeft& left) {
        return "the replay left the recorded game in year " +
               std::to_string(left.year.value_or(game.state.year));
    } catch (const InputClosed& closed) {
        return closed.what();
    } catch (const std::exception& e) {
        return std::string("the game stopped: ") + e.what();
    }
    if (options.replay) {
        int years = session->yearsChecked();
        return "checked " + std::to_string(years) + " year" + (years == 1 ? "" : "s") + ": final year " +
               std::to_string(game.state.year) + ", checksum " + hex16(storedStateChecksum(game.state));
    }
    return "the game is over";
}

// An uploaded saved game, as the page lays it out in the game's memory:
// the name (code page 437, NUL-ended), the four files' sizes, their bytes.
struct Upload {
    const char* name;
    int sizes[4];
    const std::uint8_t* bytes;
};

// Stores an upload under its name with the game's own save, journal and
// lock. 0 when it went in; 1 for a name the game cannot use, 2 for files
// that are not a whole saved game (nothing is written then), 3 when
// writing failed.
int storeUpload(const Upload& upload) {
    if (!isSafeSaveName(upload.name) || std::string_view(upload.name).size() > 10) return 1;
    SaveFileBytes files;
    for (std::size_t k = 0, at = 0; k < 4; at += static_cast<std::size_t>(upload.sizes[k]), ++k)
        files[k].assign(upload.bytes + at, upload.bytes + at + upload.sizes[k]);
    if (!decodeSavedGame(files[0], files[1], files[2], files[3])) return 2;
    FolderSaveStore store(kSaveFolder);
    return store.write(upload.name, files) == FileProblem::none ? 0 : 3;
}

}  // namespace

// For the page: whether a recording can be replayed; 0 when it can,
// otherwise 1 with the reason said on the page.
extern "C" EMSCRIPTEN_KEEPALIVE int nebula_check_recording(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        nebula_say("cannot read the recording");
        return 1;
    }
    try {
        (void)parseRecording(in);
    } catch (const RecordingError& e) {
        nebula_say(e.what());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    WebOptions options = parseOptions(argc, argv);
    WebDevice screen;
    screen.pageWork = [](int job) {
        nebula_job_done(storeUpload(*reinterpret_cast<const Upload*>(static_cast<std::uintptr_t>(job))));
    };
    for (;;) {
        std::string end = playOne(screen, options);
        // The next game is a new one, from the clock.
        options.seed.reset();
        options.replay.reset();
        waitForNewGame(screen, end);
    }
}
