#include "sound/sound_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace nebula {
namespace {

constexpr double kRate = 44100;
constexpr double kStartMs = 100000;  // somewhere on the clock

// A tone change `offsetMs` after the start of the recording.
struct Change {
    int hertz;
    long long offsetMs;
};

// How the device and the game behave while a script plays.
struct Conditions {
    int block = 441;      // samples the device asks for at a time
    double speed = 1.0;   // samples the device takes per second / 44100
    double jitterMs = 0;  // each request comes up to this much late
    double lagMs = 0;     // each change is posted up to this much late
    unsigned seed = 7;
};

struct Recording {
    std::vector<std::int16_t> samples;
    double speed;
    int latencyMs;
    // Where the device's clock stood when sample s was asked for.
    double timeOf(long long s) const { return kStartMs + static_cast<double>(s) / (kRate / 1000 * speed); }
};

// Plays a script as the audio device would: the game posts every change once
// its clock has reached the time stamp, and the device asks for a block
// whenever its own clock has used up the previous one.
Recording play(const std::vector<Change>& script, double lengthMs, const Conditions& c = {},
               const WaveGenerator::Settings& settings = {}) {
    WaveGenerator wave(settings);
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> postAt;
    for (const Change& change : script) {
        double at = kStartMs + static_cast<double>(change.offsetMs) + c.lagMs * unit(rng);
        postAt.push_back(postAt.empty() ? at : std::max(at, postAt.back()));
    }
    Recording rec{{}, c.speed, 0};
    std::size_t next = 0;
    std::vector<std::int16_t> block(static_cast<std::size_t>(c.block));
    for (long long rendered = 0;; rendered += c.block) {
        const double now = rec.timeOf(rendered) + c.jitterMs * unit(rng);
        if (now > kStartMs + lengthMs) break;
        while (next < script.size() && postAt[next] <= now) {
            wave.post(script[next].hertz, static_cast<long long>(kStartMs) + script[next].offsetMs);
            ++next;
        }
        wave.render(block, now);
        rec.samples.insert(rec.samples.end(), block.begin(), block.end());
    }
    rec.latencyMs = wave.latencyMs();
    return rec;
}

struct Stretch {
    long long start;
    long long length;
};

// The stretches of sound: maximal runs of non-zero samples.
std::vector<Stretch> soundRuns(const std::vector<std::int16_t>& s) {
    std::vector<Stretch> runs;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0) continue;
        std::size_t j = i;
        while (j < s.size() && s[j] != 0) ++j;
        runs.push_back({static_cast<long long>(i), static_cast<long long>(j - i)});
        i = j;
    }
    return runs;
}

// Frequency and the share of positive samples, over the whole cycles
// between the first and the last rising edge.
struct Shape {
    double hertz = 0;
    double duty = 0;
};

Shape shapeOf(const std::int16_t* s, long long n) {
    std::vector<long long> edges;
    for (long long i = 1; i < n; ++i)
        if (s[i - 1] < 0 && s[i] > 0) edges.push_back(i);
    if (edges.size() < 2) return {};
    const long long span = edges.back() - edges.front();
    long long positive = 0;
    for (long long i = edges.front(); i < edges.back(); ++i) positive += s[i] > 0;
    return {kRate * static_cast<double>(edges.size() - 1) / static_cast<double>(span),
            static_cast<double>(positive) / static_cast<double>(span)};
}

TEST(WaveGenerator, SquareWaveOfTheRequestedPitch) {
    const WaveGenerator::Settings settings;
    for (int hertz : {19, 50, 440, 500, 1000, 1037, 3000}) {
        SCOPED_TRACE(hertz);
        Recording rec = play({{hertz, 10}, {0, 210}}, 400);
        auto runs = soundRuns(rec.samples);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].length, 8820);  // 200 ms
        const std::int16_t* tone = rec.samples.data() + runs[0].start;
        const Shape shape = shapeOf(tone, runs[0].length);
        EXPECT_NEAR(shape.hertz, hertz, hertz * 0.005);
        EXPECT_NEAR(shape.duty, 0.5, 0.02);
        // Square: full level everywhere but the short fades at either end.
        for (long long i = settings.rampSamples; i < runs[0].length - settings.rampSamples; ++i)
            ASSERT_EQ(std::abs(tone[i]), settings.amplitude) << i;
    }
}

TEST(WaveGenerator, EighteenHertzOrLessPlaysNothing) {
    for (int hertz : {18, 10, 1, 0, -500}) {
        SCOPED_TRACE(hertz);
        EXPECT_TRUE(soundRuns(play({{hertz, 10}, {0, 110}}, 200).samples).empty());
        // ... and ends a tone that is playing.
        auto runs = soundRuns(play({{500, 10}, {hertz, 60}}, 200).samples);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].length, 2205);
    }
}

TEST(WaveGenerator, FiveMsToneLasts220SamplesWhateverTheBlockSize) {
    for (int block : {1, 32, 441, 512, 1000, 4096}) {
        for (double jitter : {0.0, 4.0}) {
            SCOPED_TRACE(::testing::Message() << "block " << block << " jitter " << jitter);
            Conditions c;
            c.block = block;
            c.jitterMs = jitter;
            auto runs = soundRuns(play({{500, 13}, {0, 18}}, 400, c).samples);
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].length, 220);
        }
    }
}

TEST(WaveGenerator, RunOfShortTonesKeepsItsRhythm) {
    // A crackle of 300 tones of rising pitch: 5 ms each, 5 ms apart.
    std::vector<Change> script;
    for (int k = 0; k < 300; ++k) {
        script.push_back({40 + 3 * k, 20 + 10 * k});
        script.push_back({0, 25 + 10 * k});
    }
    struct Case {
        int block;
        double jitterMs;
        double lagMs;
    };
    for (Case c : {Case{64, 0, 0}, Case{441, 3, 0}, Case{512, 3, 20}, Case{441, 0, 25}, Case{2048, 5, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << "block " << c.block << " jitter " << c.jitterMs << " lag " << c.lagMs);
        Conditions conditions;
        conditions.block = c.block;
        conditions.jitterMs = c.jitterMs;
        conditions.lagMs = c.lagMs;
        auto runs = soundRuns(play(script, 3300, conditions).samples);
        ASSERT_EQ(runs.size(), 300u);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            ASSERT_EQ(runs[k].length, 220) << k;
            ASSERT_EQ(runs[k].start - runs[0].start, 441 * static_cast<long long>(k)) << k;
        }
    }
}

TEST(WaveGenerator, SilenceAndToneAtTheSameMomentChangePitchWithoutABreak) {
    // A sweep: 5 ms steps, each silenced and followed at once by the next.
    std::vector<Change> script;
    for (int f = 20; f <= 80; ++f) {
        script.push_back({9 * f, 10 + 10 * (f - 20)});
        script.push_back({0, 15 + 10 * (f - 20)});
        script.push_back({10 * f, 15 + 10 * (f - 20)});
        script.push_back({0, 20 + 10 * (f - 20)});
    }
    const WaveGenerator::Settings settings;
    Recording rec = play(script, 800);
    auto runs = soundRuns(rec.samples);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(runs[0].length), 26901, 1);  // 610 ms
    const std::int16_t* s = rec.samples.data() + runs[0].start;
    for (long long i = settings.rampSamples; i < runs[0].length - settings.rampSamples; ++i)
        ASSERT_EQ(std::abs(s[i]), settings.amplitude) << i;
    // The last step: 720 Hz, then 800 Hz, 5 ms each.
    EXPECT_NEAR(shapeOf(s + 26460, 220).hertz, 720, 40);
    EXPECT_NEAR(shapeOf(s + 26680, 220).hertz, 800, 40);
}

TEST(WaveGenerator, ChangesWithoutClicks) {
    const WaveGenerator::Settings settings;
    // 700 Hz for 1 ms ends inside a half cycle; the change to 1000 Hz must
    // finish that half cycle rather than cut it.
    Recording rec = play({{700, 10}, {1000, 11}, {0, 31}}, 200);
    auto runs = soundRuns(rec.samples);
    ASSERT_EQ(runs.size(), 1u);
    const std::int16_t* s = rec.samples.data() + runs[0].start;
    const long long n = runs[0].length;
    ASSERT_EQ(n, 44 + 882);

    // Fades in from next to nothing and out to next to nothing.
    EXPECT_LE(std::abs(s[0]), settings.amplitude / settings.rampSamples + 1);
    EXPECT_LE(std::abs(s[n - 1]), settings.amplitude / settings.rampSamples + 1);
    for (int i = 1; i < settings.rampSamples; ++i) {
        EXPECT_GE(std::abs(s[i]), std::abs(s[i - 1])) << i;
        EXPECT_LE(std::abs(s[n - i]), std::abs(s[n - i - 1])) << i;
    }

    // Every half cycle but the one the silence ends is at least half a
    // period of the higher pitch.
    long long runStart = 0;
    for (long long i = 1; i < n; ++i) {
        if ((s[i] > 0) == (s[i - 1] > 0)) continue;
        EXPECT_GE(i - runStart, 21) << "half cycle at " << runStart;
        runStart = i;
    }
}

TEST(WaveGenerator, LatencyStaysPutWhenTheDeviceClockDrifts) {
    // A burst of ten short tones every 3 s for a minute, on a device whose
    // clock runs 1 % slow or fast against the game's.
    std::vector<Change> script;
    std::vector<long long> burstAt;
    for (long long t = 50; t < 60000; t += 3000) {
        burstAt.push_back(t);
        for (int k = 0; k < 10; ++k) {
            script.push_back({600, t + 10 * k});
            script.push_back({0, t + 10 * k + 5});
        }
    }
    const WaveGenerator::Settings settings;
    for (double speed : {0.99, 1.01}) {
        SCOPED_TRACE(speed);
        Conditions c;
        c.speed = speed;
        c.jitterMs = 2;
        Recording rec = play(script, 61000, c);
        auto runs = soundRuns(rec.samples);
        ASSERT_EQ(runs.size(), 10 * burstAt.size());
        for (std::size_t b = 0; b < burstAt.size(); ++b) {
            const Stretch& first = runs[10 * b];
            const double latency = rec.timeOf(first.start) - (kStartMs + static_cast<double>(burstAt[b]));
            EXPECT_NEAR(latency, rec.latencyMs, settings.idleDriftMs + 3) << "burst " << b;
            for (int k = 0; k < 10; ++k) {
                EXPECT_EQ(runs[10 * b + k].length, 220);
                EXPECT_EQ(runs[10 * b + k].start - first.start, 441 * k);
            }
        }
    }
}

// Where a stretch of sound changes between a low pitch (cycles longer than
// `splitSamples`) and a high one: the rising edge before each change.
std::vector<long long> pitchChanges(const Recording& rec, const Stretch& run, long long splitSamples) {
    std::vector<long long> changes;
    bool low = true;
    long long last = -1;
    for (long long i = run.start + 1; i < run.start + run.length; ++i) {
        if (!(rec.samples[i - 1] < 0 && rec.samples[i] > 0)) continue;
        if (last >= 0 && (i - last > splitSamples) != low) {
            low = !low;
            changes.push_back(last);
        }
        last = i;
    }
    return changes;
}

TEST(WaveGenerator, DeviceBehindTheClockPlaysEveryToneAtItsLengthLate) {
    // Ten unbroken 120 ms notes, 500 and 1000 Hz in turn, on a device that
    // takes its samples slower than the clock (a disk driver sleeping a
    // block after each write, woken late on a loaded machine): it falls
    // hundreds of ms behind and plays every note whole, late; the silence
    // after them makes up the lag.
    std::vector<Change> script;
    for (int k = 0; k < 10; ++k) script.push_back({k % 2 == 0 ? 500 : 1000, 10 + 120 * k});
    script.push_back({0, 1210});
    script.push_back({700, 3000});
    script.push_back({0, 3050});
    for (double speed : {0.95, 0.8, 0.6}) {
        SCOPED_TRACE(speed);
        Conditions c;
        c.speed = speed;
        c.jitterMs = 3;
        Recording rec = play(script, 3500, c);
        auto runs = soundRuns(rec.samples);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].length, 52920);  // 1200 ms
        const std::vector<long long> changes = pitchChanges(rec, runs[0], 66);
        ASSERT_EQ(changes.size(), 9u);
        EXPECT_NEAR(static_cast<double>(changes[0] - runs[0].start), 5292, 90);
        for (std::size_t k = 1; k < changes.size(); ++k)
            EXPECT_NEAR(static_cast<double>(changes[k] - changes[k - 1]), 5292, 90) << k;
        EXPECT_EQ(runs[1].length, 2205);
        // The tone after the silence is back one latency behind the clock
        // (its samples, taken at the device's slower pace).
        const double lagMs = rec.timeOf(runs[1].start) - (kStartMs + 3000);
        EXPECT_GE(lagMs, rec.latencyMs - 1);
        EXPECT_LE(lagMs, rec.latencyMs / speed + WaveGenerator::Settings{}.idleDriftMs + 12);
    }
}

TEST(WaveGenerator, DeviceSecondsBehindSkipsToThePresent) {
    // Ten seconds of unbroken 100 ms notes, 400 and 700 Hz in turn, on a
    // device at half speed: it keeps every note whole until it is
    // maxBehindMs behind, then drops what it is late for, and ends the sound
    // no further behind than that.
    std::vector<Change> script;
    for (int k = 0; k < 100; ++k) script.push_back({k % 2 == 0 ? 400 : 700, 10 + 100 * k});
    script.push_back({0, 10010});
    const WaveGenerator::Settings settings;
    Conditions c;
    c.speed = 0.5;
    Recording rec = play(script, 16000, c);
    auto runs = soundRuns(rec.samples);
    ASSERT_EQ(runs.size(), 1u);
    const Stretch& run = runs[0];
    EXPECT_LT(run.length, 441000 - 44100) << "nothing dropped";
    const double endLagMs = rec.timeOf(run.start + run.length) - (kStartMs + 10010);
    EXPECT_GT(endLagMs, rec.latencyMs + 100);
    EXPECT_LT(endLagMs, settings.maxBehindMs + rec.latencyMs + 20);

    // The notes before the skip are whole.
    const std::vector<long long> changes = pitchChanges(rec, run, 85);
    const std::size_t whole = static_cast<std::size_t>(settings.maxBehindMs / 100 - 2);
    ASSERT_GT(changes.size(), whole);
    EXPECT_NEAR(static_cast<double>(changes[0] - run.start), 4410, 120);
    for (std::size_t k = 1; k < whole; ++k)
        EXPECT_NEAR(static_cast<double>(changes[k] - changes[k - 1]), 4410, 120) << k;
}

TEST(WaveGenerator, StaleTimeStampsTakeEffectPromptly) {
    WaveGenerator wave;
    std::vector<std::int16_t> block(441);
    double now = kStartMs;
    auto renderFor = [&](int blocks) {
        std::vector<std::int16_t> out;
        for (int i = 0; i < blocks; ++i, now += 10) {
            wave.render(block, now);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    renderFor(5);
    // A tone stamped ten seconds ago still sounds, one latency from now.
    wave.post(500, static_cast<long long>(now) - 10000);
    auto runs = soundRuns(renderFor(20));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LE(runs[0].start, 44 * (wave.latencyMs() + 1));
    // A silence stamped at zero stops it at the next block.
    wave.post(0, 0);
    auto after = renderFor(5);
    EXPECT_EQ(std::count(after.begin() + 1, after.end(), 0), static_cast<long>(after.size()) - 1);
}

TEST(WaveGenerator, FullQueueNeverBlocksAndLeavesNoToneBehind) {
    WaveGenerator wave;
    std::vector<std::int16_t> block(441);
    const long long start = static_cast<long long>(kStartMs);
    for (int i = 0; i < 10000; ++i) wave.post(500 + i % 7, start + i);
    double now = kStartMs + 10000;
    std::vector<std::int16_t> out;
    for (int i = 0; i < 20; ++i, now += 10) {
        wave.render(block, now);
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(soundRuns(out).empty());
    // Sound comes back with the next change.
    wave.post(500, static_cast<long long>(now));
    wave.post(0, static_cast<long long>(now) + 20);
    out.clear();
    for (int i = 0; i < 20; ++i, now += 10) {
        wave.render(block, now);
        out.insert(out.end(), block.begin(), block.end());
    }
    auto runs = soundRuns(out);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].length, 882);
}

}  // namespace
}  // namespace nebula
