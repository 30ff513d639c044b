/*
 * Divides the game's pauses and timed key waits by the current speed before the inner device gets
 * them, and draws a message over the last screen presented. Both nextKey and pause offer keys to
 * steer first. Other keys that pause meets are queued, and nextKey hands those out before it asks
 * the inner device, so their order is kept.
 */
#include "replay/speed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "replay/status_row.h"

namespace nebula {

// A speed below 0 counts as 0. The carried fraction belongs to the old speed and is dropped, and a
// tone still sounding is stopped, since at speed 0 no pause would give it a length.
void SpeedDevice::setSpeed(double speed) {
    speed_ = speed > 0 ? speed : 0;
    carry_ = 0;
    if (speed_ == 0 && sounding_) {
        inner().setTone(0);
        sounding_ = false;
    }
}

void SpeedDevice::steerWithKeys(std::function<void(double)> changed) {
    steering_ = true;
    changed_ = std::move(changed);
}

// 64 doubled passes the limit and gives 0, no pauses; slower leads back from 0 to 64.
double SpeedDevice::faster(double speed) {
    if (speed == 0) return 0;
    return speed * 2 > kFastest ? 0 : std::max(speed * 2, kSlowest);
}

double SpeedDevice::slower(double speed) {
    if (speed == 0) return kFastest;
    if (speed <= kSlowest) return speed;
    return std::max(speed / 2, kSlowest);
}

std::string SpeedDevice::speedText(double speed) {
    char text[96];
    if (speed == 0) {
        std::snprintf(text, sizeof text, "SPEED 0, NO PAUSES   PAGE DOWN: SLOWER");
    } else {
        std::snprintf(text, sizeof text, "SPEED %g   PAGE UP: FASTER  PAGE DOWN: SLOWER", speed);
    }
    return text;
}

int SpeedDevice::scaled(int milliseconds) {
    if (speed_ == 1) return milliseconds;
    double exact = milliseconds / speed_ + carry_;
    double whole = std::floor(exact);
    carry_ = exact - whole;
    return static_cast<int>(whole);
}

bool SpeedDevice::steer(KeyPress key) {
    if (!steering_ || (key != kFasterKey && key != kSlowerKey)) return false;
    setSpeed(key == kFasterKey ? faster(speed_) : slower(speed_));
    if (changed_) changed_(speed_);
    messageLeftMs_ = kShownMs;
    show(speedText(speed_));
    return true;
}

void SpeedDevice::show(std::string message) {
    if (message == message_) return;
    message_ = std::move(message);
    present(cells_, cursorColumn_, cursorRow_);
}

void SpeedDevice::present(const Screen& cells, int cursorColumn, int cursorRow) {
    // show passes cells_ itself, which needs no copy; any other screen is kept so that show can
    // redraw it when the message changes.
    if (&cells != &cells_) cells_ = cells;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    presentWithStatus(inner(), cells, cursorColumn, cursorRow, message_, attribute::of(kWhite, kBlue));
}

KeyPress SpeedDevice::nextKey(Read what) {
    for (;;) {
        KeyPress key;
        if (!typedAhead_.empty()) {
            key = typedAhead_.front();
            typedAhead_.pop_front();
            inner().answered(what, key);
        } else if (!message_.empty()) {
            // The speed shows a moment longer, unless a key comes first.
            std::optional<KeyPress> within = inner().keyWithin(std::max(messageLeftMs_, 0));
            if (!within) {
                show("");
                continue;
            }
            key = *within;
        } else {
            key = inner().nextKey(what);
        }
        if (steer(key)) continue;
        show("");
        return key;
    }
}

void SpeedDevice::pause(int milliseconds) {
    // A key typed meanwhile may steer the speed; any other waits for the
    // game's next read.
    if (steering_) {
        if (std::optional<KeyPress> key = inner().keyWithin(0); key && !steer(*key))
            typedAhead_.push_back(*key);
    }
    int ms = speed_ == 0 ? 0 : scaled(milliseconds);
    if (messagePause_) {
        messagePause_ = false;
        // With a floor of 400, a pause of 1000 at speed 10 lasts 400 rather than 100, and one of
        // 200 keeps its 200.
        ms = std::max(ms, std::min(milliseconds, messageFloorMs_));
    }
    if (ms <= 0) return;
    inner().pause(ms);
    if (!message_.empty()) {
        messageLeftMs_ -= ms;
        if (messageLeftMs_ <= 0) show("");
    }
}

void SpeedDevice::setTone(int hertz) {
    // Hertz 0 still goes through, so a silence reaches the inner device at any speed.
    if (speed_ == 0 && hertz > 0) return;
    sounding_ = hertz > 0;
    inner().setTone(hertz);
}

std::optional<KeyPress> SpeedDevice::keyWithin(int milliseconds) {
    return inner().keyWithin(speed_ == 0 ? 0 : scaled(milliseconds));
}

void SpeedDevice::textChanged(const TextChange& change) {
    if (change.kind == TextChange::Kind::paused && change.message && messageFloorMs_ > 0)
        messagePause_ = true;
    DeviceWrapper::textChanged(change);
}

}  // namespace nebula
