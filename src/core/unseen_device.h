// A device for a game that nobody watches, hears or plays: a check of a
// recording, whose keys come from the recording above it. It wants no
// picture, so the console keeps only the cursor and the colours; pauses take
// no time, tones go nowhere, and no key ever comes.
#pragma once

#include "core/device.h"

namespace nebula {

class UnseenDevice final : public Device {
public:
    void present(const Screen&, int, int) override {}
    KeyPress nextKey(Read) override { throw InputClosed("nobody is at the keyboard"); }
    void pause(int) override {}
    void setTone(int) override {}
    bool wantsPicture() const override { return false; }
};

}  // namespace nebula
