/*
 * Stands between the game and its device and answers the game from a recording, throwing as soon
 * as the two disagree. nextKey, checkpoint and takeSaveEvent consume one list through next_, so
 * the game must ask in the recorded order. While hidden_ is set, for a jump or a resume, the
 * screen and tone are only remembered, until endJump or takeOver brings them out. In screen mode,
 * keys pressed during the replay go to steer. After takeOver, keys come from the inner device
 * through liveKey.
 */
#include "replay/player.h"

#include <chrono>
#include <cstdio>

#include "replay/status_row.h"

namespace nebula {

namespace {

using Kind = RecordedEvent::Kind;

// The longest wait between two looks at the keyboard while the replay
// waits for the time of the next key.
constexpr int kSliceMs = 100;

std::string kindText(Kind kind) {
    switch (kind) {
        case Kind::key:
            return "a key";
        case Kind::type:
            return "a typed key";
        case Kind::year:
            return "the end of a year";
        case Kind::exists:
            return "a look for a saved game";
        case Kind::load:
            return "a load";
        case Kind::save:
            return "a save";
    }
    return "?";
}

// Three significant digits are enough for the halved speeds: 0.5 stays 0.5, and 1/64 reads 0.0156.
std::string speedText(double speed) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", speed);
    return buf;
}

// Game time as m:ss, or h:mm:ss from an hour on.
std::string clockText(long long ms) {
    // A negative time counts as 0. 3725000 ms are 3725 s and give 1:02:05; 65000 ms give 1:05.
    long long s = std::max(0LL, ms) / 1000;
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    }
    return buf;
}

constexpr std::string_view kLive = "LIVE: THE GAME IS YOURS FROM HERE ON";
constexpr std::string_view kResumed = "RESUMED WHERE IT STOPPED: THE GAME GOES ON";

}  // namespace

ReplayPlayer::ReplayPlayer(Device& inner, std::vector<RecordedEvent> events, Mode mode, SpeedDevice* speed)
    : DeviceWrapper(inner),
      events_(std::move(events)),
      mode_(mode),
      speed_(speed),
      hidden_(mode == Mode::resume) {
    // Reads the member, as the parameter has been moved from. Year 0 means none found: checkpoints
    // 2001 to 2003 give first 2001 and last 2003, and the replay starts in 2001.
    for (const RecordedEvent& e : events_) {
        if (e.kind != Kind::year) continue;
        if (firstYear_ == 0) firstYear_ = e.year;
        lastYear_ = e.year;
    }
    year_ = firstYear_;
    // A resume with no events is at its end already, so going live is due from the start.
    noteTaken();
}

std::string ReplayPlayer::whereText() const {
    std::string text = year_ != 0 ? std::to_string(year_) + " " : "";
    // waitingMs_ is the part of the current wait not yet booked in waitedMs_; adding it keeps the
    // clock moving between keys.
    text += clockText(now() + waitingMs_);
    text += "/";
    text += clockText(events_.empty() ? 0 : events_.back().ms);
    if (speed_ && speed_->speed() != 1) text += " x" + speedText(speed_->speed());
    return text;
}

std::string ReplayPlayer::rowText() const {
    // A message outranks the status row, also after the takeover, when the row is otherwise empty.
    if (!message_.empty()) return message_;
    if (mode_ != Mode::screen || takenOver_) return "";
    return joined({"REPLAY ", whereText(), "  SPACE:PAUSE +-:SPEED Y:YEAR ESC:PLAY Q:QUIT"});
}

void ReplayPlayer::refreshRow() {
    if (!hidden_ && rowText() != shown_) present(cells_, cursorColumn_, cursorRow_);
}

// The year after the last checkpoint counts too, as that checkpoint leads to its start. With years
// 2001 to 2003 and the replay in 2002, 2003 and 2004 can be reached. The first year is a target
// only before the game has begun, to skip the setup.
bool ReplayPlayer::canJumpTo(int year) const {
    if (firstYear_ == 0 || year > lastYear_ + 1) return false;
    return year > year_ || (!began_ && year == firstYear_);
}

void ReplayPlayer::jumpTo(int year) {
    jumpYear_ = year;
    // Already hidden, only the target changes; the tone is silent by then.
    if (hidden_) return;
    if (tone_ != 0) inner().setTone(0);
    hidden_ = true;
}

void ReplayPlayer::endJump() {
    jumpYear_.reset();
    // Must be cleared before present, which draws nothing while it is set.
    hidden_ = false;
    present(cells_, cursorColumn_, cursorRow_);
    if (tone_ != 0) inner().setTone(tone_);
}

void ReplayPlayer::gameBegan() {
    began_ = true;
    // Ends a jump to the first year, which has no checkpoint before it to do so.
    if (jumpYear_ && *jumpYear_ <= year_) endJump();
}

// Only marks the takeover as due. It happens at the game's next call that runs goLiveIfDue, so the
// event just taken is first handed over in full.
void ReplayPlayer::noteTaken() {
    if (mode_ == Mode::resume && finished()) liveDue_ = true;
}

void ReplayPlayer::goLiveIfDue() {
    if (!liveDue_ || takenOver_) return;
    // Cleared before takeOver, whose present comes back through here.
    liveDue_ = false;
    takeOver();
}

bool ReplayPlayer::live() {
    goLiveIfDue();
    return takenOver_;
}

void ReplayPlayer::left(const std::string& why, std::optional<int> year) const {
    throw ReplayLeft(why, year);
}

void ReplayPlayer::checkpoint(int year, std::uint64_t checksum) {
    if (takenOver_ || finished()) return;
    const RecordedEvent& e = events_[next_];
    if (e.kind != Kind::year)
        left(joined({"the year ended where the recording has ", kindText(e.kind)}), year);
    // Both must match: the same year with another checksum means the game has drifted from its
    // recording.
    if (e.year != year || e.checksum != checksum) {
        left("the state after the year differs from the recorded one", year);
    }
    ++next_;
    ++yearsChecked_;
    // The checkpoint closes its year, so the replay now stands at the start of the next. A jump to
    // 2003 ends at the checkpoint of 2002.
    year_ = year + 1;
    noteTaken();
    if (jumpYear_ && *jumpYear_ <= year_) endJump();
}

// A look, load or save must match in kind and name. The returned reference points into events_, so
// it holds only as long as that list is unchanged.
const RecordedEvent& ReplayPlayer::takeSaveEvent(Kind kind, std::string_view name) {
    if (finished()) throw ReplayEnded{};
    const RecordedEvent& e = events_[next_];
    if (e.kind != kind || e.name != name) {
        left(joined({"the game made ", kindText(kind), " where the recording has ", kindText(e.kind)}));
    }
    ++next_;
    noteTaken();
    return e;
}

void ReplayPlayer::present(const Screen& cells, int cursorColumn, int cursorRow) {
    goLiveIfDue();
    // Redraws pass cells_ itself, which needs no copy. The picture is kept even while hidden, so
    // that it can be shown once the hiding ends.
    if (&cells != &cells_) cells_ = cells;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    if (hidden_) return;
    shown_ = rowText();
    presentWithStatus(inner(), cells, cursorColumn, cursorRow, shown_, attribute::of(kWhite, kBlue));
}

void ReplayPlayer::show(std::string message) {
    message_ = std::move(message);
    refreshRow();
}

void ReplayPlayer::players(int count) {
    goLiveIfDue();
    inner().players(count);
}

void ReplayPlayer::turn(int player) {
    goLiveIfDue();
    inner().turn(player);
}

void ReplayPlayer::takeOver() {
    // Set before the drawing below, so that rowText drops the replay row and goLiveIfDue does not
    // start a second takeover.
    takenOver_ = true;
    jumpYear_.reset();
    message_ = std::string(mode_ == Mode::resume ? kResumed : kLive);
    if (onTakeOver) onTakeOver();
    // The game as it stands now, and the tone it sounds.
    bool wasHidden = hidden_;
    hidden_ = false;
    present(cells_, cursorColumn_, cursorRow_);
    // A tone that was not hidden is already sounding and needs no restart.
    if (wasHidden && tone_ != 0) inner().setTone(tone_);
}

// Acts on a key pressed by the viewer. True means that the game was taken over, so the caller must
// stop replaying; quitting leaves by an exception.
bool ReplayPlayer::steer(KeyPress key) {
    if (key.extended) return false;
    switch (key.code) {
        case ' ':
            return holdPaused();
        case '+':
        case '-':
            if (speed_) {
                double s = speed_->speed();
                s = key.code == '+' ? s * 2 : s / 2;
                // Kept between 1/64 and 64: doubling 48 gives 96, cut to 64. A speed of 0 is left
                // at 0 by both keys.
                if (s > 64) s = 64;
                if (s > 0 && s < 1.0 / 64) s = 1.0 / 64;
                speed_->setSpeed(s);
                refreshRow();
            }
            return false;
        case 'y':
        case 'Y':
            askYear();
            return false;
        case kEscape:
            takeOver();
            return true;
        case 'q':
        case 'Q':
            show("");
            throw ReplayQuit{};
        default:
            return false;
    }
}

// Space can come in the middle of a tone (a pause is followed by a look at
// the keyboard): the tone stops while paused, so the sound device can rest.
bool ReplayPlayer::holdPaused() {
    if (tone_ > 0) inner().setTone(0);
    const bool tookOver = waitWhilePaused();
    if (tone_ > 0) inner().setTone(tone_);
    return tookOver;
}

bool ReplayPlayer::waitWhilePaused() {
    for (;;) {
        // Shown anew on each round, so that a changed speed appears in the row.
        show(joined({"REPLAY PAUSED ", whereText(), "  SPACE:GO ON +-:SPEED Y:YEAR ESC:PLAY Q:QUIT"}));
        KeyPress key = inner().nextKey(Read::key);
        // Caught before steer, which would otherwise start a pause within the pause.
        if (key == KeyPress{' ', false}) {
            show("");
            return false;
        }
        if (steer(key)) return true;
        // A jump goes on at once.
        if (jumpYear_) {
            if (message_.starts_with("REPLAY PAUSED")) show("");
            return false;
        }
    }
}

void ReplayPlayer::askYear() {
    std::string typed;
    for (;;) {
        show(joined({"REPLAY: TO THE START OF YEAR ", typed, "_   ENTER:GO ESC:BACK"}));
        KeyPress key = inner().nextKey(Read::key);
        if (key.extended) continue;
        // Four digits at most, which also keeps stoi within range.
        if (key.code >= '0' && key.code <= '9' && typed.size() < 4) {
            typed += static_cast<char>(key.code);
        } else if (key.code == kBackspace && !typed.empty()) {
            typed.pop_back();
        } else if (key.code == kEscape) {
            show("");
            return;
        } else if (key.code == kEnter && !typed.empty()) {
            int year = std::stoi(typed);
            if (canJumpTo(year)) {
                show("");
                jumpTo(year);
            } else {
                // Said until the next key of the replay.
                show(firstYear_ == 0
                         ? std::string("REPLAY: THE RECORDING HOLDS NO WHOLE YEAR")
                         : joined({"REPLAY: YEAR ", typed, " IS NOT AHEAD (THE YEARS GO FROM ",
                                   std::to_string(year_), " TO ", std::to_string(lastYear_ + 1), ")"}));
                noteUntilKey_ = true;
            }
            return;
        }
    }
}

KeyPress ReplayPlayer::liveKey(Read what) {
    auto before = std::chrono::steady_clock::now();
    // The message stays up while the key is awaited; clearing it afterwards draws nothing, so the
    // row goes with the next present.
    KeyPress key = inner().nextKey(what);
    // What was said when the game went live has been seen.
    message_.clear();
    waitedMs_ +=
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    return key;
}

KeyPress ReplayPlayer::nextKey(Read what) {
    goLiveIfDue();
    if (takenOver_) return liveKey(what);
    if (finished()) {
        // A check has nobody to ask, so the end is reported by an exception.
        if (mode_ == Mode::check) throw ReplayEnded{};
        // The recording can run out during a jump; the last picture must be visible before the
        // question.
        if (hidden_) endJump();
        show("END OF THE RECORDING   ESC PLAYS ON  Q QUITS");
        for (;;) {
            KeyPress key = inner().nextKey(Read::key);
            if (key.code == kEscape && !key.extended) break;
            if ((key.code == 'q' || key.code == 'Q') && !key.extended) throw ReplayQuit{};
        }
        // The Escape that ends the replay is not given to the game, which gets the next key
        // instead.
        takeOver();
        return liveKey(what);
    }
    const RecordedEvent& e = events_[next_];
    Kind wanted = what == Read::key ? Kind::key : Kind::type;
    if (e.kind != wanted)
        left(
            joined({"the game asked for ", kindText(wanted), " where the recording has ", kindText(e.kind)}));
    if (mode_ == Mode::screen && !hidden_) {
        // The recorded pace, with an eye on the keyboard.
        long long remaining = e.ms - now();
        waitingMs_ = 0;
        // Waits in slices, so that keys act and the clock moves: 250 ms become 100, 100 and 50. A
        // jump started by steer sets hidden_ and ends the wait early.
        while (remaining > 0 && !hidden_) {
            int slice = static_cast<int>(std::min<long long>(remaining, kSliceMs));
            std::optional<KeyPress> key = inner().keyWithin(slice);
            remaining -= slice;
            waitingMs_ += slice;
            if (key && steer(*key)) {
                waitingMs_ = 0;
                return liveKey(what);
            }
            refreshRow();
        }
        waitingMs_ = 0;
        // A note goes with the next key.
        if (noteUntilKey_) {
            noteUntilKey_ = false;
            show("");
        }
    }
    // Books what is left up to the recorded time in one step, also when no wait took place, as in
    // a check or a jump.
    if (e.ms > now()) waitedMs_ += e.ms - now();
    ++next_;
    noteTaken();
    return e.key;
}

void ReplayPlayer::setTone(int hertz) {
    goLiveIfDue();
    // Remembered even while hidden, so that endJump and takeOver can start it again.
    tone_ = hertz;
    if (!hidden_) inner().setTone(hertz);
}

// The recorded keys are read without a cursor; the player's own once taken
// over.
void ReplayPlayer::willRead(Read what) {
    if (takenOver_) inner().willRead(what);
}

void ReplayPlayer::pause(int milliseconds) {
    goLiveIfDue();
    // Counted before the hidden case returns, so game time advances in a jump though nothing
    // waits.
    pausedMs_ += milliseconds;
    if (hidden_) return;
    inner().pause(milliseconds);
    if (mode_ == Mode::screen && !takenOver_) {
        // A look without waiting. The result of steer can be dropped, because no key is owed to
        // the game here.
        if (std::optional<KeyPress> key = inner().keyWithin(0)) steer(*key);
        refreshRow();
    }
}

}  // namespace nebula
