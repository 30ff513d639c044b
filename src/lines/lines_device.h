// The console's device for a screen reader or a braille display
// (`--lines`): the game as plain lines in the terminal's normal screen
// (LineWriter says what), keys read as on the terminal device, pauses on
// the game's clock, tones on the speaker. Nothing but words and line ends
// goes out, so the output may as well be a file or a pipe, and so may the
// input.
//
// Ctrl-L says the whole screen again.
#pragma once

#include <memory>
#include <optional>

#include "core/device.h"
#include "sound/speaker.h"
#include "system/clock.h"
#include "system/signal_watcher.h"

namespace nebula {

struct LinesOptions {
    int input = 0;   // keys from here: a terminal (taken in raw mode), a pipe or a file
    int output = 1;  // lines to here
    bool utf8 = true;
};

class LinesDevice final : public Device {
public:
    // `speaker` may be null: no sound.
    LinesDevice(const LinesOptions& options, SignalWatcher& signals, GameClock& clock, Speaker* speaker);
    ~LinesDevice() override;
    LinesDevice(const LinesDevice&) = delete;
    LinesDevice& operator=(const LinesDevice&) = delete;

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    // Throws InputClosed when the input has ended.
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    std::optional<KeyPress> keyWithin(int milliseconds) override;
    void textChanged(const TextChange& change) override;
    void mapShown(const MapView& map) override;
    void legendShown(const Legend& legend) override;
    void answered(Read what, KeyPress key) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nebula
