/*
 * Feeds the game scripted keys from a queue and logs its tones against a virtual clock, so no real
 * time passes.
 */
#include "core/headless_console.h"

namespace nebula {

void HeadlessConsole::typeKeys(std::string_view keys) {
    for (char c : keys) keys_.push_back({static_cast<std::uint8_t>(c), false});
}

void HeadlessConsole::typeLine(std::string_view line) {
    typeKeys(line);
    keys_.push_back({kEnter, false});
}

KeyPress HeadlessConsole::nextKey() {
    ++keyReads_;
    if (onWait) onWait();
    // Checked after onWait, which may itself have queued keys; a key from keySource is returned
    // directly and never enters the queue.
    if (keys_.empty() && keySource) {
        if (auto key = keySource()) return *key;
    }
    if (keys_.empty()) throw InputClosed("the key script has ended");
    KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
}

void HeadlessConsole::startTone(int hertz) {
    stopTone();
    tones_.push_back({nowMs_, hertz, -1});
}

void HeadlessConsole::stopTone() {
    if (!tones_.empty() && tones_.back().lengthMs < 0) {
        tones_.back().lengthMs = nowMs_ - tones_.back().startMs;
    }
}

}  // namespace nebula
