#include "sound/speaker.h"

namespace nebula {

Speaker::~Speaker() {
    if (sound_) sound_->setTone(0, clock_.nowMs());
}

void Speaker::setTone(int hertz) {
    if (sound_) sound_->setTone(hertz, clock_.nowMs());
}

void Speaker::startWait() {
    resting_ = false;
    restAt_ = SteadyClock::now() + std::chrono::seconds(1);
}

void Speaker::restIfDue() {
    if (resting_ || SteadyClock::now() < restAt_) return;
    if (sound_ && !sound_->rest()) {
        // Tones still playing on a device behind the clock: soon again.
        restAt_ = SteadyClock::now() + std::chrono::milliseconds(100);
        return;
    }
    resting_ = true;
}

}  // namespace nebula
