// The game at another speed: every pause, and so every tone's length,
// lasts 1 / speed of its time. At speed 0 nothing pauses and nothing
// sounds. The game gets the same keys at every speed, so plays the same.
//
// In a live game two keys the game never reads steer the speed as it runs:
// Page Up doubles it, Page Down halves it (kFasterKey, kSlowerKey); the
// speed then shows a moment on the last row. A pause that holds a message
// the game takes away after it (TextChange::message) may be given a floor,
// so that the message stays readable at any speed.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "core/device.h"

namespace nebula {

class SpeedDevice : public DeviceWrapper {
public:
    static constexpr KeyPress kFasterKey{scan::kPageUp, true};
    static constexpr KeyPress kSlowerKey{scan::kPageDown, true};
    // How long the speed shows on the last row, in real milliseconds.
    static constexpr int kShownMs = 1500;
    // The range the keys steer in: halves down to 1/8, doubles up to 64,
    // then no pauses at all (speed 0).
    static constexpr double kSlowest = 1.0 / 8;
    static constexpr double kFastest = 64;

    SpeedDevice(Device& inner, double speed) : DeviceWrapper(inner) { setSpeed(speed); }
    void setSpeed(double speed);
    double speed() const { return speed_; }
    // Takes the speed keys from now on (a live game); `changed` is told
    // each new speed.
    void steerWithKeys(std::function<void(double)> changed);
    // A message's pause lasts at least `milliseconds` (or its own length,
    // when shorter), whatever the speed. 0: no floor.
    void setMessageFloor(int milliseconds) { messageFloorMs_ = milliseconds; }

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    std::optional<KeyPress> keyWithin(int milliseconds) override;
    void textChanged(const TextChange& change) override;

    // The speed after a key that steers it, from `speed`.
    static double faster(double speed);
    static double slower(double speed);
    // What the last row says of `speed`.
    static std::string speedText(double speed);

private:
    // The scaled length; the fractions left over add up, so a thousand
    // pauses of 5 ms at speed 3 last 1667 ms, not 2000.
    int scaled(int milliseconds);
    // Takes a key that steers the speed; false for any other.
    bool steer(KeyPress key);
    void show(std::string message);

    double speed_ = 1;
    double carry_ = 0;
    bool sounding_ = false;
    bool steering_ = false;
    std::function<void(double)> changed_;
    std::deque<KeyPress> typedAhead_;  // keys seen during pauses, for the game's next reads
    int messageFloorMs_ = 0;
    bool messagePause_ = false;  // the next pause holds a message
    std::string message_;        // on the last row while not empty
    int messageLeftMs_ = 0;
    Screen cells_{};
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
};

}  // namespace nebula
