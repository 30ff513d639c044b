#include "replay/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/random.h"

namespace nebula {

RecordingFile rotateRecordings(const std::filesystem::path& folder) {
    std::error_code ignored;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {-1, errno};
    // All that follows goes through the folder as opened, so that it cannot
    // be swapped for another one half-way.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {-1, errno};
    RecordingFile file;
    struct stat info {};
    if (::fstat(dir, &info) != 0) {
        file.error = errno;
    } else if (info.st_uid != ::geteuid()) {
        file.error = EPERM;
    } else if ((info.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0) {
        file.error = errno;
    } else if (::renameat(dir, "last-game", dir, "previous-game") != 0 && errno != ENOENT) {
        file.error = errno;
    } else {
        file.fd = ::openat(dir, "last-game", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd < 0) file.error = errno;
    }
    ::close(dir);
    return file;
}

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
    speedDevice_->setMessageFloor(options_.messageFloorMs);
    if (options_.speedKeys && !options_.replay) speedDevice_->steerWithKeys(options_.speedChanged);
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
    std::filesystem::path path = options_.record ? *options_.record : options_.recordingFolder / "last-game";
    RecordingFile file =
        options_.record ? openRecordingFile(path) : rotateRecordings(options_.recordingFolder);
    if (file.fd >= 0) writingTo_ = path;
    recorder_->startWriting(file, header_);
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

void Session::gameEnded() {
    if (player_ && !player_->takenOver() && !player_->finished()) {
        throw ReplayLeft("the game ended before the recording", std::nullopt);
    }
}

}  // namespace nebula
