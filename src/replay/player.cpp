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

std::string speedText(double speed) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", speed);
    return buf;
}

}  // namespace

ReplayPlayer::ReplayPlayer(Device& inner, std::vector<RecordedEvent> events, Mode mode, SpeedDevice* speed)
    : DeviceWrapper(inner), events_(std::move(events)), mode_(mode), speed_(speed) {}

void ReplayPlayer::left(const std::string& why, std::optional<int> year) const {
    throw ReplayLeft(why, year);
}

void ReplayPlayer::checkpoint(int year, std::uint64_t checksum) {
    if (takenOver_ || finished()) return;
    const RecordedEvent& e = events_[next_];
    if (e.kind != Kind::year)
        left(joined({"the year ended where the recording has ", kindText(e.kind)}), year);
    if (e.year != year || e.checksum != checksum) {
        left("the state after the year differs from the recorded one", year);
    }
    ++next_;
    ++yearsChecked_;
}

const RecordedEvent& ReplayPlayer::takeSaveEvent(Kind kind, std::string_view name) {
    if (finished()) throw ReplayEnded{};
    const RecordedEvent& e = events_[next_];
    if (e.kind != kind || e.name != name) {
        left(joined({"the game made ", kindText(kind), " where the recording has ", kindText(e.kind)}));
    }
    ++next_;
    return e;
}

void ReplayPlayer::present(const Screen& cells, int cursorColumn, int cursorRow) {
    if (&cells != &cells_) cells_ = cells;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    presentWithStatus(inner(), cells, cursorColumn, cursorRow, message_, attribute::of(kWhite, kBlue));
}

void ReplayPlayer::show(std::string message) {
    if (message == message_) return;
    message_ = std::move(message);
    present(cells_, cursorColumn_, cursorRow_);
}

void ReplayPlayer::takeOver() {
    takenOver_ = true;
    show("");
    if (onTakeOver) onTakeOver();
}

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
                if (s > 64) s = 64;
                if (s > 0 && s < 1.0 / 64) s = 1.0 / 64;
                speed_->setSpeed(s);
                show(joined({"REPLAY AT SPEED ", speedText(s), "   SPACE PAUSES  ESC TAKES OVER  Q QUITS"}));
            }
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
    show("REPLAY PAUSED   SPACE GOES ON  +/- SPEED  ESC TAKES OVER  Q QUITS");
    for (;;) {
        KeyPress key = inner().nextKey(Read::key);
        if (key == KeyPress{' ', false}) {
            show("");
            return false;
        }
        if (key.code == '+' || key.code == '-') {
            steer(key);
            show("REPLAY PAUSED   SPACE GOES ON  +/- SPEED  ESC TAKES OVER  Q QUITS");
            continue;
        }
        if (steer(key)) return true;
    }
}

KeyPress ReplayPlayer::liveKey(Read what) {
    auto before = std::chrono::steady_clock::now();
    KeyPress key = inner().nextKey(what);
    waitedMs_ +=
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    return key;
}

KeyPress ReplayPlayer::nextKey(Read what) {
    if (takenOver_) return liveKey(what);
    if (finished()) {
        if (mode_ == Mode::check) throw ReplayEnded{};
        show("END OF THE RECORDING   ESC PLAYS ON  Q QUITS");
        for (;;) {
            KeyPress key = inner().nextKey(Read::key);
            if (key.code == kEscape && !key.extended) break;
            if ((key.code == 'q' || key.code == 'Q') && !key.extended) throw ReplayQuit{};
        }
        takeOver();
        return liveKey(what);
    }
    const RecordedEvent& e = events_[next_];
    Kind wanted = what == Read::key ? Kind::key : Kind::type;
    if (e.kind != wanted)
        left(
            joined({"the game asked for ", kindText(wanted), " where the recording has ", kindText(e.kind)}));
    if (mode_ == Mode::screen) {
        // The recorded pace, with an eye on the keyboard.
        long long remaining = e.ms - now();
        while (remaining > 0) {
            int slice = static_cast<int>(std::min<long long>(remaining, kSliceMs));
            std::optional<KeyPress> key = inner().keyWithin(slice);
            remaining -= slice;
            if (key && steer(*key)) return liveKey(what);
        }
        // The speed message goes with the next key.
        if (message_.starts_with("REPLAY AT SPEED")) show("");
    }
    if (e.ms > now()) waitedMs_ += e.ms - now();
    ++next_;
    return e.key;
}

void ReplayPlayer::setTone(int hertz) {
    tone_ = hertz;
    inner().setTone(hertz);
}

// The recorded keys are read without a cursor; the player's own once taken
// over.
void ReplayPlayer::willRead(Read what) {
    if (takenOver_) inner().willRead(what);
}

void ReplayPlayer::pause(int milliseconds) {
    pausedMs_ += milliseconds;
    inner().pause(milliseconds);
    if (mode_ == Mode::screen && !takenOver_) {
        if (std::optional<KeyPress> key = inner().keyWithin(0)) steer(*key);
    }
}

}  // namespace nebula
