// The console's device in a browser page: the cells go to the page's
// screen, keys come from the page, pauses and tones run on the page's clock
// and its Web Audio. The game's blocking reads and pauses wait on the
// page's promises through Asyncify; the page (web/host.js) does the rest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/device.h"

namespace nebula {

class WebDevice final : public Device {
public:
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

}  // namespace nebula
