// The console's device in a window of its own: the PC's text screen drawn
// dot for dot with the PC's font and colours, its blink and its cursor, and
// the keys typed into the window.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/palette.h"
#include "sound/speaker.h"
#include "system/signal_watcher.h"

namespace nebula {

struct WindowOptions {
    // Dots shown square (720 x 400 at scale 1); otherwise stretched to the
    // 4 : 3 screen the picture was made for.
    bool squarePixels = false;
    // The window's first size in multiples of the picture; 0 takes the
    // largest that fits the display.
    int scale = 0;
    // The window's first size in the display's points, when both are
    // given (the size it had last time); otherwise `scale` decides.
    int width = 0;
    int height = 0;
    // Starts in full screen.
    bool fullScreen = false;
    // The colours the cells are drawn in (core/palette.h).
    const Palette* palette = &kPcPalette;
    // The font file; empty finds it (findPcFont).
    std::string fontPath;
};

// The font is not installed; what() names the package that brings it.
class FontMissing : public std::runtime_error {
public:
    FontMissing();
};

class WindowDevice final : public Device {
public:
    // Opens the window; throws FontMissing without the font and
    // std::runtime_error when no window can be opened. `speaker` may be null.
    WindowDevice(const WindowOptions& options, SignalWatcher& signals, GameClock& clock, Speaker* speaker);
    ~WindowDevice() override;
    WindowDevice(const WindowDevice&) = delete;
    WindowDevice& operator=(const WindowDevice&) = delete;

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    // Closing the window throws InputClosed with status 0.
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    // A pause that a key (a replay's steering key) cuts short.
    std::optional<KeyPress> keyWithin(int milliseconds) override;

    // What the window shows now, one value (0xRRGGBB) a dot of the picture,
    // kPictureWidth x kPictureHeight, read back from the window's renderer.
    // Exact while the picture is shown at whole multiples of its dots.
    std::vector<std::uint32_t> readPicture();
    // Every pixel of the window as shown now (0xRRGGBB), row by row.
    std::vector<std::uint32_t> readWindow(int& width, int& height);
    // While true the next reads show the cursor, as during a key read
    // (the tests look at it without a key to wait for).
    void showCursor(bool reading);
    // Draws at once what should be shown now.
    void redraw();
    void toggleFullScreen();
    bool fullScreen() const;
    // The window's size in the display's points when it is not full screen
    // (in full screen, the size it had before).
    void windowedSize(int& width, int& height) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when a graphical display is there to open a window on.
bool displayAvailable();

}  // namespace nebula
