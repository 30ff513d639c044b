// The speaker on the game's timeline: the tones start and stop at the
// game's moments, and the sound device rests while the game waits.
#pragma once

#include <memory>

#include "sound/sound.h"
#include "system/clock.h"

namespace nebula {

// The speaker on the game's timeline. A second into a wait for a key every
// tone has played out, and the sound device may rest until the next one.
class Speaker {
public:
    Speaker(std::unique_ptr<Sound> sound, GameClock& clock) : sound_(std::move(sound)), clock_(clock) {}
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;
    void setTone(int hertz);
    void startWait();
    // -1 once resting.
    int millisecondsToRest() const { return resting_ ? -1 : millisecondsUntil(restAt_); }
    void restIfDue();

private:
    std::unique_ptr<Sound> sound_;
    GameClock& clock_;
    bool resting_ = true;
    SteadyClock::time_point restAt_{};
};

}  // namespace nebula
