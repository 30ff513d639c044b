// The game at another speed: every pause, and so every tone's length,
// lasts 1 / speed of its time. At speed 0 nothing pauses and nothing
// sounds. The game gets the same keys at every speed, so plays the same.
#pragma once

#include "core/device.h"

namespace nebula {

class SpeedDevice : public DeviceWrapper {
public:
    SpeedDevice(Device& inner, double speed) : DeviceWrapper(inner) { setSpeed(speed); }
    void setSpeed(double speed);
    double speed() const { return speed_; }

    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    std::optional<KeyPress> keyWithin(int milliseconds) override;

private:
    // The scaled length; the fractions left over add up, so a thousand
    // pauses of 5 ms at speed 3 last 1667 ms, not 2000.
    int scaled(int milliseconds);

    double speed_ = 1;
    double carry_ = 0;
    bool sounding_ = false;
};

}  // namespace nebula
