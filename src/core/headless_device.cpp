/*
 * Plays the device's part from a key queue and a virtual clock that moves only in pause, calling
 * the optional hooks along the way.
 */
#include "core/headless_device.h"

namespace nebula {

void HeadlessDevice::typeKeys(std::string_view keys) {
    for (char c : keys) keys_.push_back({static_cast<std::uint8_t>(c), false});
}

void HeadlessDevice::typeLine(std::string_view line) {
    typeKeys(line);
    keys_.push_back({kEnter, false});
}

void HeadlessDevice::present(const Screen&, int, int) {
    if (onPresent) onPresent();
}

KeyPress HeadlessDevice::nextKey(Read what) {
    ++keyReads_;
    waitingFor_ = what;
    if (onWait) onWait();
    if (keys_.empty() && keySource) {
        if (auto key = keySource()) return *key;
    }
    if (keys_.empty()) throw InputClosed("the key script has ended");
    KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
}

void HeadlessDevice::pause(int milliseconds) {
    // The hook still sees the time at which the pause began.
    if (onPause) onPause(milliseconds);
    nowMs_ += milliseconds;
}

void HeadlessDevice::setTone(int hertz) {
    // Closes the sounding tone first, so only the last record can be open: started at 100 and
    // replaced at 220, it gets length 120. A hertz of 0 adds no record.
    if (!tones_.empty() && tones_.back().lengthMs < 0) {
        tones_.back().lengthMs = nowMs_ - tones_.back().startMs;
    }
    if (hertz > 0) tones_.push_back({nowMs_, hertz, -1});
    if (onTone) onTone(hertz);
}

}  // namespace nebula
