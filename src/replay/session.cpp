#include "replay/session.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>

#include "core/random.h"

namespace nebula {

Session::Session(SessionOptions options) : options_(std::move(options)), folder_(options_.saveFolder) {
    if (options_.replay) {
        std::ifstream in(*options_.replay, std::ios::binary);
        if (!in) {
            throw RecordingError(joined({"cannot read the recording ", options_.replay->string(), ": ",
                                         std::generic_category().message(errno)}));
        }
        Recording r = parseRecording(in);
        header_ = r.header;
        header_.muted = header_.muted || options_.muted;
        events_ = std::move(r.events);
    } else {
        header_.seed = options_.seed ? *options_.seed : GameRandom::clockSeed();
        header_.muted = options_.muted;
    }
    header_.version = kRecordingVersion;
    header_.gameVersion = options_.gameVersion;
}

Session::~Session() = default;

Device& Session::attach(Device* screen) {
    if (options_.check) {
        headless_ = std::make_unique<HeadlessDevice>();
        player_ = std::make_unique<ReplayPlayer>(*headless_, std::move(events_), ReplayPlayer::Mode::check);
        replaySaves_ = std::make_unique<ReplaySaveStore>(*player_, folder_);
        saves_ = replaySaves_.get();
        return *player_;
    }
    speedDevice_ = std::make_unique<SpeedDevice>(*screen, options_.speed);
    Device* top = speedDevice_.get();
    SaveStore* store = &folder_;
    std::function<long long()> waitClock = [] { return 0LL; };
    if (options_.realTimeWaits) {
        waitClock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    if (options_.replay) {
        player_ = std::make_unique<ReplayPlayer>(*top, std::move(events_), ReplayPlayer::Mode::screen,
                                                 speedDevice_.get());
        player_->onTakeOver = [this] { startRecording(); };
        replaySaves_ = std::make_unique<ReplaySaveStore>(*player_, folder_);
        top = player_.get();
        store = replaySaves_.get();
        // The times of replayed keys are the recorded ones.
        waitClock = [this] { return player_->waitedMs(); };
    }
    recorder_ = std::make_unique<Recorder>(*top, waitClock);
    recordingSaves_ = std::make_unique<RecordingSaveStore>(*store, *recorder_);
    saves_ = recordingSaves_.get();
    if (!options_.replay) startRecording();
    return *recorder_;
}

void Session::startRecording() {
    // The file is made once the game has begun: a start that ends at the
    // title or at the load question leaves nothing behind.
    recorder_->startWritingOnceBegun(
        [this] {
            if (options_.record) {
                RecordingFile file = openRecordingFile(*options_.record);
                if (file.fd >= 0) writingTo_ = *options_.record;
                return file;
            }
            GameFile game =
                startGameFile(options_.recordingFolder, std::chrono::system_clock::now(), options_.gamesKept);
            if (game.file.fd >= 0) writingTo_ = game.path;
            return game.file;
        },
        header_);
}

void Session::gameBegan(const GameState& state) {
    if (recorder_) recorder_->comment(gameNote(state));
}

void Session::yearDone(int year, std::uint64_t checksum) {
    if (player_) player_->checkpoint(year, checksum);
    if (recorder_) {
        RecordedEvent e;
        e.kind = RecordedEvent::Kind::year;
        e.year = year;
        e.checksum = checksum;
        recorder_->note(e);
    }
}

void Session::gameEnded(const GameState& state) {
    if (recorder_) recorder_->comment(endNote(state, state.lastKey == scan::kAltQ));
    if (player_ && !player_->takenOver() && !player_->finished()) {
        throw ReplayLeft("the game ended before the recording", std::nullopt);
    }
}

}  // namespace nebula
