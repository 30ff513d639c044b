// The speaker: a square-wave tone that starts and stops at given moments.
#pragma once

#include <memory>

namespace nebula {

class Sound {
public:
    virtual ~Sound() = default;
    // Starts a tone of `hertz` (0 for silence) at `atMs` on the game's clock.
    virtual void setTone(int hertz, long long atMs) = 0;
};

// No device: plays nothing.
class SilentSound : public Sound {
public:
    void setTone(int, long long) override {}
};

// The audio device when one can be opened, otherwise silence.
std::unique_ptr<Sound> openSound();

}  // namespace nebula
