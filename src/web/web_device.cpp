/*
 * Carries the console's calls over to the page's JavaScript. Frames and tones are handed over and
 * return at once, while reads and pauses suspend the game until a promise settles. A wait for a
 * key gives one int: a key from 0 up, or a negative signal. Jobs from the page run between two
 * waits, in nextKey and waitForNewGame.
 */
#include "web/web_device.h"

#include <emscripten.h>

#include "core/console.h"

// The page's side of each call is `Module.host` (web/host.js).
EM_JS(void, nebula_present, (const std::uint8_t* cells, int column, int row),
      { Module.host.present(HEAPU8.subarray(cells, cells + 4000), column, row); });
EM_ASYNC_JS(int, nebula_next_key, (int line), { return await Module.host.nextKey(line > 0); });
EM_ASYNC_JS(void, nebula_pause, (int milliseconds), { await Module.host.pause(milliseconds); });
EM_JS(int, nebula_take_job, (), { return Module.host.takeJob(); });
EM_ASYNC_JS(int, nebula_game_over, (const char* text),
            { return await Module.host.gameOver(UTF8ToString(text)); });
EM_JS(void, nebula_tone, (int hertz), { Module.host.tone(hertz); });
EM_ASYNC_JS(int, nebula_key_within, (int milliseconds),
            { return await Module.host.keyWithin(milliseconds); });

namespace nebula {

KeyPress keyFromPage(int value) {
    // 315 is 256 + 59, so it gives code 59 as an extended key; 13 gives a plain 13.
    return KeyPress{static_cast<std::uint8_t>(value & 0xFF), (value & 0x100) != 0};
}

void WebDevice::present(const Screen& cells, int cursorColumn, int cursorRow) {
    std::size_t at = 0;
    for (const auto& row : cells) {
        for (const Cell& cell : row) {
            bytes_[at++] = cell.ch;
            bytes_[at++] = cell.attr;
        }
    }
    // The page gets a view into bytes_, not a copy; its 4000 bytes are 80 x 25 cells of two.
    nebula_present(bytes_.data(), cursorColumn, cursorRow);
}

KeyPress WebDevice::nextKey(Read what) {
    for (;;) {
        int value = nebula_next_key(what == Read::line ? 1 : 0);
        if (value == kPageWork) {
            int job = nebula_take_job();
            if (pageWork) pageWork(job);
            continue;
        }
        // Tested after kPageWork, which is negative too and would otherwise end the game.
        if (value < 0) throw InputClosed("the page was closed", 0);
        return keyFromPage(value);
    }
}

void waitForNewGame(WebDevice& device, const std::string& ending) {
    // After a job the same ending is put up again; any other answer ends the wait.
    while (nebula_game_over(ending.c_str()) == kPageWork) {
        int job = nebula_take_job();
        if (device.pageWork) device.pageWork(job);
    }
}

void WebDevice::pause(int milliseconds) { nebula_pause(milliseconds); }

void WebDevice::setTone(int hertz) { nebula_tone(hertz); }

std::optional<KeyPress> WebDevice::keyWithin(int milliseconds) {
    int value = nebula_key_within(milliseconds);
    if (value < 0) return std::nullopt;
    return keyFromPage(value);
}

}  // namespace nebula
