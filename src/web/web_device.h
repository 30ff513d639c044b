// The console's device in a browser page: the cells go to the page's
// screen, keys come from the page, pauses and tones run on the page's clock
// and its Web Audio. The game's blocking reads and pauses wait on the
// page's promises through Asyncify; the page (web/host.js) does the rest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/device.h"

namespace nebula {

class WebDevice final : public Device {
public:
    // Work the page hands to the game while it waits for a key (an upload
    // to store): run here, inside the game's own call, since the storage's
    // writes wait on the browser too. `job` is the page's description of it
    // in the game's memory.
    std::function<void(int job)> pageWork;

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    std::optional<KeyPress> keyWithin(int milliseconds) override;

private:
    // The cells as the page takes them: character and attribute, row by row.
    std::array<std::uint8_t, kScreenColumns * kScreenRows * 2> bytes_{};
};

// A key as the page passes it: the code, plus 256 for an extended key.
KeyPress keyFromPage(int value);

// What the page's waits give besides keys: no more keys ever, or work to do.
inline constexpr int kPageClosed = -1;
inline constexpr int kPageWork = -2;

// Waits for the page's Enter after a game, doing the page's work meanwhile.
void waitForNewGame(WebDevice& device, const std::string& ending);

}  // namespace nebula
