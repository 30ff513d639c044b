/*
 * Sets up one run of the game and passes its progress on. The constructor fills the header and
 * events from the file to take up or replay, or picks a seed. attach then moves the events into a
 * player and stacks the devices and save stores, so it comes before saves() and is called once.
 * Recording begins inside attach when there is no player, otherwise when the player calls back on
 * take-over. The game's beginning, years and end go to the player first and the recorder second.
 */
#include "replay/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>

#include "core/random.h"

namespace nebula {

namespace {

// The number is the one openToResume left, or errno when the stream would not open; numbers
// without a wording here get the system's own text.
std::string resumeRefusal(const std::filesystem::path& path, int error) {
    const std::string file = path.string();
    switch (error) {
        case EWOULDBLOCK:
            return joined({"the game in ", file, " is being played now"});
        case EPERM:
            return joined({file, " is another user's recording"});
        case EINVAL:
            return joined({file, " is not a recording file"});
        default:
            return joined({"cannot take up ", file, ": ", std::generic_category().message(error)});
    }
}

}  // namespace

// A year event marks the end of its year, so the start of the year after the last one can be
// reached too: with events for years 1 to 5, 1 to 6 pass and 7 is refused. A `first` of 0 means
// that none was seen.
void Session::checkYearIsAhead(int year) const {
    int first = 0, last = 0;
    for (const RecordedEvent& e : events_) {
        if (e.kind != RecordedEvent::Kind::year) continue;
        if (first == 0) first = e.year;
        last = e.year;
    }
    if (first == 0) throw RecordingError("--year: the recording holds no whole year");
    if (year < first || year > last + 1) {
        throw RecordingError(
            joined({"--year ", std::to_string(year), ": the recording goes from the start of ",
                    std::to_string(first), " to the start of ", std::to_string(last + 1)}));
    }
}

Session::Session(SessionOptions options) : options_(std::move(options)), folder_(options_.saveFolder) {
    if (options_.resume) {
        // A reference into options_, so the path settled on here is also the one startRecording
        // later puts in writingTo_.
        std::filesystem::path& path = *options_.resume;
        if (path.empty()) {
            std::optional<std::filesystem::path> newest = gameToResume(options_.recordingFolder);
            if (!newest) {
                throw RecordingError(joined({"no game to take up: every game in ",
                                             gamesFolder(options_.recordingFolder).string(),
                                             " reached its end or is being played"}));
            }
            path = *newest;
        }
        // A link given here is taken to the file it names (last-game is one).
        std::error_code error;
        std::filesystem::path file = std::filesystem::canonical(path, error);
        if (!error) path = file;
        resumeFile_ = openToResume(path);
        if (resumeFile_.fd < 0) throw RecordingError(resumeRefusal(path, resumeFile_.error));
        ResumePoint point;
        // A constructor that throws gets no destructor call, so the descriptor has to be closed
        // here on a failure.
        try {
            std::ifstream in(path, std::ios::binary);
            if (!in) throw RecordingError(resumeRefusal(path, errno));
            point = findResumePoint(in);
            if (point.ended) {
                throw RecordingError(
                    joined({"the game in ", path.string(), " reached its end: --replay plays it again"}));
            }
        } catch (...) {
            // The file is let go: this session never began.
            ::close(resumeFile_.fd);
            resumeFile_ = {};
            throw;
        }
        header_ = point.recording.header;
        header_.muted = header_.muted || options_.muted;
        events_ = std::move(point.recording.events);
        resumeCut_ = point.cut;
    } else if (options_.replay) {
        std::ifstream in(*options_.replay, std::ios::binary);
        if (!in) {
            throw RecordingError(joined({"cannot read the recording ", options_.replay->string(), ": ",
                                         std::generic_category().message(errno)}));
        }
        Recording r = parseRecording(in);
        header_ = r.header;
        header_.muted = header_.muted || options_.muted;
        events_ = std::move(r.events);
        if (options_.fromYear) checkYearIsAhead(*options_.fromYear);
    } else {
        header_.seed = options_.seed ? *options_.seed : GameRandom::clockSeed();
        header_.muted = options_.muted;
    }
    // From here on the header describes what this run writes, so the versions read from a file
    // give way to the current ones, while the seed stays.
    header_.version = kRecordingVersion;
    header_.gameVersion = options_.gameVersion;
}

// Still open only when startRecording never took the descriptor over, as when a resumed game stops
// before the player goes live.
Session::~Session() {
    if (resumeFile_.fd >= 0) ::close(resumeFile_.fd);
}

// A check returns before `screen` is touched, so null will do there; it also gets no recorder,
// which is why the later calls test for one.
Device& Session::attach(Device* screen) {
    if (options_.check) {
        unseen_ = std::make_unique<UnseenDevice>();
        player_ = std::make_unique<ReplayPlayer>(*unseen_, std::move(events_), ReplayPlayer::Mode::check);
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
    if (options_.replay || options_.resume) {
        player_ = std::make_unique<ReplayPlayer>(
            *top, std::move(events_),
            options_.resume ? ReplayPlayer::Mode::resume : ReplayPlayer::Mode::screen, speedDevice_.get());
        player_->onTakeOver = [this] {
            startRecording();
            if (!recorder_->failure().empty()) player_->quietTakeOver();
        };
        if (options_.fromYear) player_->jumpTo(*options_.fromYear);
        replaySaves_ = std::make_unique<ReplaySaveStore>(*player_, folder_);
        top = player_.get();
        store = replaySaves_.get();
        // The times of replayed keys are the recorded ones.
        waitClock = [this] { return player_->waitedMs(); };
    }
    recorder_ = std::make_unique<Recorder>(*top, waitClock);
    // Wraps whichever store was chosen, so a load answered from the old recording is noted on its
    // way to the game as well.
    recordingSaves_ = std::make_unique<RecordingSaveStore>(*store, *recorder_);
    saves_ = recordingSaves_.get();
    if (!player_) startRecording();
    return *recorder_;
}

void Session::startRecording() {
    if (options_.resume) {
        // The game goes on in its own file, from where it stopped: a quit's
        // key and what followed it, or a last line cut short, are left out.
        RecordingFile file = resumeFile_;
        // The descriptor goes on to the recorder; were it left set here, the destructor would
        // close it a second time.
        resumeFile_ = {};
        struct stat info {};
        // Permissions are narrowed only when group or others have some: 0644 & 077 is 044, so the
        // mode becomes 0600, while 0600 gives 0 and stays. The cut comes last, so a failure before
        // it leaves the contents as they were.
        if (::fstat(file.fd, &info) != 0 || ((info.st_mode & 077) != 0 && ::fchmod(file.fd, 0600) != 0) ||
            ::ftruncate(file.fd, static_cast<off_t>(resumeCut_)) != 0) {
            file.error = errno;
            ::close(file.fd);
            file.fd = -1;
        } else {
            writingTo_ = *options_.resume;
        }
        recorder_->continueWriting(file);
        return;
    }
    // The file is made once the game has begun: a start that ends at the
    // title or at the load question leaves nothing behind.
    recorder_->startWritingOnceBegun(
        [this](const std::string& start) {
            if (options_.record) {
                RecordingFile file = openRecordingFile(*options_.record);
                if (file.fd >= 0 &&
                    ::write(file.fd, start.data(), start.size()) != static_cast<ssize_t>(start.size())) {
                    // A start written only in part counts as failed too, and EIO stands in when
                    // errno holds nothing.
                    file.error = errno != 0 ? errno : EIO;
                    ::close(file.fd);
                    file.fd = -1;
                }
                if (file.fd >= 0) writingTo_ = *options_.record;
                return file;
            }
            GameFile game = startGameFile(options_.recordingFolder, std::chrono::system_clock::now(),
                                          options_.gamesKept, start);
            if (game.file.fd >= 0) writingTo_ = game.path;
            return game.file;
        },
        header_);
}

void Session::gameBegan(const GameState& state) {
    if (player_) {
        // Comes before the note below, so that a take-over due now has run startRecording by then.
        player_->goLiveIfDue();
        player_->gameBegan();
    }
    if (recorder_) recorder_->comment(gameNote(state));
}

void Session::yearDone(int year, std::uint64_t checksum) {
    if (player_) {
        player_->goLiveIfDue();
        player_->checkpoint(year, checksum);
    }
    if (recorder_) {
        RecordedEvent e;
        e.kind = RecordedEvent::Kind::year;
        e.year = year;
        e.checksum = checksum;
        recorder_->note(e);
    }
}

void Session::gameEnded(const GameState& state, bool quit) {
    if (player_) player_->goLiveIfDue();
    if (recorder_) recorder_->comment(endNote(state, quit));
    // A replay that was taken over or has finished may end here; only one still following its
    // recording is an error.
    if (player_ && !player_->takenOver() && !player_->finished()) {
        throw ReplayLeft("the game ended before the recording", std::nullopt);
    }
}

}  // namespace nebula
