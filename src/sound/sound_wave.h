// The speaker's square wave, rendered in sample blocks from timestamped tone
// changes.
//
// The game thread posts each change with the moment it happened on the
// game's clock (milliseconds); the audio thread renders blocks and places
// every change at the sample its time stamp gives, a fixed latency behind
// the game. A change therefore lands on the same sample whatever the block
// size and whenever the block happens to be rendered, and a tone held for
// 5 ms sounds for exactly 220 samples at 44100 Hz.
//
// One producer thread (post) and one consumer thread (render); posting never
// blocks and never allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nebula {

class WaveGenerator {
public:
    struct Settings {
        int sampleRate = 44100;
        int latencyMs = 40;    // how far the sound runs behind the game's clock
        int rampSamples = 32;  // fade in and out of a tone, against clicks
        int amplitude = 6000;
        int idleDriftMs = 10;  // re-align to the clock when idle and this far off
        int maxLagMs = 200;    // how late a change may arrive and still set the pace
        // How far the device may fall behind the game's clock while tones
        // play. Up to this every tone sounds at its length, late; beyond it
        // the sound skips to the present, dropping the tones it is late for.
        int maxBehindMs = 2000;
    };

    WaveGenerator() : WaveGenerator(Settings{}) {}
    explicit WaveGenerator(const Settings& settings);

    // Game thread: the tone becomes `hertz` (18 or less: silence) at `atMs`.
    void post(int hertz, long long atMs);

    // Audio thread: fills `out` with the next samples. `nowMs` is the time
    // the block is asked for, on the same clock as the posted time stamps.
    void render(std::span<std::int16_t> out, double nowMs);

    // Nothing left to play: every change rendered and the wave silent. On
    // the audio thread, or while it is held off (the device locked).
    bool playedOut() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire) && !sounding();
    }

    // The latency in use: the set one, or two blocks if that is longer.
    int latencyMs() const { return latencyMs_; }

private:
    struct Event {
        int hertz;
        long long atMs;
    };
    static constexpr std::size_t kCapacity = 4096;

    bool sounding() const { return hertz_ > 0; }
    static bool isTone(const Event& e) { return e.hertz > 18; }
    bool bridged(std::size_t index, std::size_t available) const;
    long long gridSample(long long atMs) const;
    long long sampleOf(const Event& e) const;
    long long samplesIn(long long ms) const;
    void anchorAt(long long ms, long long sample);
    void apply(const Event& e, long long sample);

    Settings settings_;

    // Queue of posted changes: the producer owns tail_, the consumer head_.
    std::array<Event, kCapacity> events_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
    std::atomic<bool> overflowed_{false};

    // Audio thread only.
    long long position_ = 0;  // index of the next sample to render
    int latencyMs_ = 0;
    bool anchored_ = false;
    long long baseMs_ = 0;  // game time that plays at sample baseSample_
    long long baseSample_ = 0;
    int hertz_ = 0;
    double phase_ = 0;          // 0..1 through the current cycle
    long long toneSample_ = 0;  // where the current tone (or its last change) began
    long long toneMs_ = 0;
    long long attackSample_ = 0;  // where the sound rose from silence
};

}  // namespace nebula
