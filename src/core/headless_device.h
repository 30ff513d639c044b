// A device without a screen, for tests and benchmarks: keys come from a
// script, pauses advance a virtual clock, tones are recorded with their
// times, and hooks let a test look at each step. HeadlessConsole is a
// console on its own headless device.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/device.h"

namespace nebula {

struct ToneRecord {
    long long startMs = 0;
    int hertz = 0;
    long long lengthMs = -1;  // -1 while still sounding
};

class HeadlessDevice : public Device {
public:
    // Script: each character of `keys` is one ordinary key press.
    void typeKeys(std::string_view keys);
    // A whole line: its characters and Enter.
    void typeLine(std::string_view line);
    void pressKey(KeyPress key) { keys_.push_back(key); }
    void pressF(int n) { pressKey({scan::f(n), true}); }
    void pressAltS() { pressKey({scan::kAltS, true}); }
    void pressAltQ() { pressKey({scan::kAltQ, true}); }
    std::size_t keysLeft() const { return keys_.size(); }

    // Asked for a key when the script is empty; no value ends the input.
    std::function<std::optional<KeyPress>()> keySource;
    // Called whenever the game waits for a key, before the key is taken;
    // waitingFor() tells whether it waits for a key or a line.
    std::function<void()> onWait;
    // Called at each pause, before the virtual clock moves on.
    std::function<void(int milliseconds)> onPause;
    // Called when a tone starts (its frequency) or stops (0).
    std::function<void(int hertz)> onTone;
    // Called each time the console brings the screen up to date.
    std::function<void()> onPresent;
    // Called when the game says which cells are a player's own.
    std::function<void(int player, std::span<const CellRun> runs)> onOwnCells;

    long long now() const { return nowMs_; }
    const std::vector<ToneRecord>& tones() const { return tones_; }
    void clearTones() { tones_.clear(); }
    int keyReads() const { return keyReads_; }
    // What the game waits for now, or waited for last.
    Read waitingFor() const { return waitingFor_; }
    bool atKeyRead() const { return waitingFor_ == Read::key; }

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    // A scripted key if one is waiting (it does not count as a read),
    // otherwise the pause.
    std::optional<KeyPress> keyWithin(int milliseconds) override;
    void ownCells(int player, std::span<const CellRun> runs) override {
        if (onOwnCells) onOwnCells(player, runs);
    }

private:
    std::deque<KeyPress> keys_;
    long long nowMs_ = 0;
    std::vector<ToneRecord> tones_;
    int keyReads_ = 0;
    Read waitingFor_ = Read::line;
};

// A console on its own headless device, with the device's script, hooks
// and records at hand.
class HeadlessConsole : public HeadlessDevice, public Console {
public:
    HeadlessConsole() : Console(static_cast<HeadlessDevice&>(*this)) {}
};

}  // namespace nebula
