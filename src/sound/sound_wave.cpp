#include "sound/sound_wave.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nebula {

namespace {

// Time stamps are kept in a range where sample arithmetic cannot overflow
// (about 31 years either way).
constexpr long long kMaxMs = 1'000'000'000'000LL;

long long floorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

WaveGenerator::WaveGenerator(const Settings& settings) : settings_(settings) {
    settings_.rampSamples = std::max(1, settings_.rampSamples);
    latencyMs_ = settings_.latencyMs;
}

void WaveGenerator::post(int hertz, long long atMs) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kCapacity) {
        // Nobody has rendered for a long time: drop the change, and have the
        // audio thread fall silent rather than hold a stale tone.
        overflowed_.store(true, std::memory_order_release);
        return;
    }
    events_[tail % kCapacity] = Event{hertz, std::clamp(atMs, -kMaxMs, kMaxMs)};
    tail_.store(tail + 1, std::memory_order_release);
}

long long WaveGenerator::samplesIn(long long ms) const {
    return floorDiv(std::clamp(ms, -4 * kMaxMs, 4 * kMaxMs) * settings_.sampleRate, 1000);
}

// A tone starts on the sample its time stamp gives on the fixed grid, so a
// run of tones keeps its rhythm without rounding drift.
long long WaveGenerator::gridSample(long long atMs) const { return baseSample_ + samplesIn(atMs - baseMs_); }

// A silence is placed from the start of the tone it ends, so the tone lasts
// exactly its own length in whole samples (5 ms: 220, not 220 or 221).
long long WaveGenerator::sampleOf(const Event& e) const {
    if (isTone(e)) return gridSample(e.atMs);
    if (!sounding()) return LLONG_MIN;
    return toneSample_ + samplesIn(e.atMs - toneMs_);
}

// A silence with the next tone at the same moment lasts no time: the wave
// changes pitch without fading out and in.
bool WaveGenerator::bridged(std::size_t index, std::size_t available) const {
    if (index + 1 == available) return false;
    const Event& stop = events_[index % kCapacity];
    const Event& next = events_[(index + 1) % kCapacity];
    return !isTone(stop) && isTone(next) && next.atMs == stop.atMs;
}

void WaveGenerator::anchorAt(long long ms, long long sample) {
    anchored_ = true;
    baseMs_ = ms;
    baseSample_ = sample;
}

void WaveGenerator::apply(const Event& e, long long sample) {
    if (isTone(e)) {
        if (!sounding()) {
            phase_ = 0;
            attackSample_ = sample;
        }
        // A change of pitch keeps the phase, so the wave runs on unbroken.
        hertz_ = e.hertz;
        toneSample_ = sample;
        toneMs_ = e.atMs;
    } else {
        hertz_ = 0;
    }
}

void WaveGenerator::render(std::span<std::int16_t> out, double nowMs) {
    const int rate = settings_.sampleRate;
    // Every change of a block must have been posted by the time the block is
    // rendered, so the latency is at least two blocks.
    const long long blockMs = (static_cast<long long>(out.size()) * 1000 + rate - 1) / rate;
    latencyMs_ = static_cast<int>(std::max<long long>(settings_.latencyMs, 2 * blockMs));
    const long long latencySamples = samplesIn(latencyMs_);
    const long long now = std::llround(nowMs);

    std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t available = tail_.load(std::memory_order_acquire);
    if (overflowed_.exchange(false, std::memory_order_acq_rel)) {
        head = available;
        hertz_ = 0;
    }

    // Keep the mapping from game time to samples fixed while tones play, so
    // their lengths and spacing are exact even on a device that runs behind
    // the clock; re-align it to the clock when idle, which makes up the lag
    // in silence, or when a change came too late for it. Only a device
    // seconds behind skips to the present, dropping what it is late for.
    if (!anchored_) {
        anchorAt(now, position_ + latencySamples);
    } else {
        const double extraMs =
            static_cast<double>(gridSample(now) - position_ - latencySamples) * 1000.0 / rate;
        const bool idle = head == available && !sounding();
        if ((idle && std::abs(extraMs) > settings_.idleDriftMs) || extraMs > settings_.maxBehindMs) {
            anchorAt(now, position_ + latencySamples);
        } else {
            for (std::size_t i = head; i != available; ++i) {
                const Event& e = events_[i % kCapacity];
                if (!isTone(e) || gridSample(e.atMs) >= position_) continue;
                // Late: play it one latency from now and keep the pace from
                // there, unless it is stale.
                anchorAt(e.atMs >= now - settings_.maxLagMs ? e.atMs : now, position_ + latencySamples);
                break;
            }
        }
    }

    const double ramp = settings_.rampSamples;
    long long s = position_;
    for (std::int16_t& sample : out) {
        while (head != available) {
            const Event& e = events_[head % kCapacity];
            if (sampleOf(e) > s) break;
            if (!bridged(head, available)) apply(e, s);
            ++head;
        }
        if (!sounding()) {
            sample = 0;
        } else {
            // Fade in from silence, and out so that the last sample before a
            // silence is the last one heard.
            double envelope = std::min(1.0, static_cast<double>(s - attackSample_ + 1) / ramp);
            if (head != available && !bridged(head, available)) {
                const Event& next = events_[head % kCapacity];
                if (!isTone(next))
                    envelope = std::min(envelope, static_cast<double>(sampleOf(next) - s) / ramp);
            }
            const double level = settings_.amplitude * envelope * (phase_ < 0.5 ? 1.0 : -1.0);
            sample = static_cast<std::int16_t>(std::lround(level));
            phase_ += static_cast<double>(hertz_) / rate;
            phase_ -= std::floor(phase_);
        }
        ++s;
    }
    position_ = s;
    head_.store(head, std::memory_order_release);
}

}  // namespace nebula
