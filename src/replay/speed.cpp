#include "replay/speed.h"

#include <cmath>

namespace nebula {

void SpeedDevice::setSpeed(double speed) {
    speed_ = speed > 0 ? speed : 0;
    carry_ = 0;
    if (speed_ == 0 && sounding_) {
        inner().setTone(0);
        sounding_ = false;
    }
}

int SpeedDevice::scaled(int milliseconds) {
    if (speed_ == 1) return milliseconds;
    double exact = milliseconds / speed_ + carry_;
    double whole = std::floor(exact);
    carry_ = exact - whole;
    return static_cast<int>(whole);
}

void SpeedDevice::pause(int milliseconds) {
    if (speed_ == 0) return;
    int ms = scaled(milliseconds);
    if (ms > 0) inner().pause(ms);
}

void SpeedDevice::setTone(int hertz) {
    if (speed_ == 0 && hertz > 0) return;
    sounding_ = hertz > 0;
    inner().setTone(hertz);
}

std::optional<KeyPress> SpeedDevice::keyWithin(int milliseconds) {
    return inner().keyWithin(speed_ == 0 ? 0 : scaled(milliseconds));
}

}  // namespace nebula
