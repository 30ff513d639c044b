// The speaker: a square-wave tone that starts and stops at given moments.
#pragma once

#include <memory>

namespace nebula {

class Sound {
public:
    virtual ~Sound() = default;
    // The tone becomes `hertz` (18 or less: silence) at `atMs`, milliseconds
    // on std::chrono::steady_clock since its epoch. Time stamps are the game's
    // own timeline: spaced exactly by its delays, never ahead of the clock.
    // The sound follows them a fixed small latency behind. Never blocks.
    virtual void setTone(int hertz, long long atMs) = 0;
    // The game waits for a key with nothing sounding: the device may be let
    // go until the next tone, so that waiting costs no CPU. False while the
    // device is still opening or, running behind, still has tones to play:
    // ask again later.
    virtual bool rest() { return true; }
};

// No device: plays nothing.
class SilentSound : public Sound {
public:
    void setTone(int, long long) override {}
};

// The audio device, opened at the first audible tone; silence when none
// can be opened. Prints nothing.
std::unique_ptr<Sound> openSound();

}  // namespace nebula
