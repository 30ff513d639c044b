// A console without a device, for tests and benchmarks: keys come from a
// script, delays advance a virtual clock, tones are recorded with their
// times, and the cells can be read back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"

namespace nebula {

struct ToneRecord {
    long long startMs = 0;
    int hertz = 0;
    long long lengthMs = -1;  // -1 while still sounding
};

class HeadlessConsole : public Console {
public:
    // Script: each character of `keys` is one ordinary key press.
    void typeKeys(std::string_view keys);
    // A whole line: its characters and Enter.
    void typeLine(std::string_view line);
    void pressKey(KeyPress key) { keys_.push_back(key); }
    void pressF(int n) { pressKey({static_cast<std::uint8_t>(scan::kF1 + n - 1), true}); }
    void pressAltS() { pressKey({scan::kAltS, true}); }
    void pressAltQ() { pressKey({scan::kAltQ, true}); }
    std::size_t keysLeft() const { return keys_.size(); }

    // Asked for a key when the script is empty; no value ends the input.
    std::function<std::optional<KeyPress>()> keySource;
    // Called whenever the game waits for a key, before the key is taken.
    std::function<void()> onWait;

    long long now() const { return nowMs_; }
    const std::vector<ToneRecord>& tones() const { return tones_; }
    void clearTones() { tones_.clear(); }
    int keyReads() const { return keyReads_; }

protected:
    KeyPress nextKey() override;
    void pause(int milliseconds) override { nowMs_ += milliseconds; }
    void startTone(int hertz) override;
    void stopTone() override;

private:
    std::deque<KeyPress> keys_;
    long long nowMs_ = 0;
    std::vector<ToneRecord> tones_;
    int keyReads_ = 0;
};

}  // namespace nebula
