// The speaker through the real audio device: SDL's disk driver writes what
// the device plays to a file, in real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "sound/sound.h"

namespace nebula {
namespace {

using Clock = std::chrono::steady_clock;

// Sets environment variables for the life of the object.
class Environment {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) {
                setenv(it->name, it->value.c_str(), 1);
            } else {
                unsetenv(it->name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// A device that keeps the game's clock the way the terminal does: a deadline
// that moves on by exactly each delay, the time stamp of every tone.
class ClockedDevice : public Device {
public:
    explicit ClockedDevice(Sound& sound) : sound_(sound) {}
    void present(const Screen&, int, int) override {}
    KeyPress nextKey(Read) override { throw InputClosed("no keyboard"); }
    void pause(int milliseconds) override {
        deadline_ += std::chrono::milliseconds(milliseconds);
        std::this_thread::sleep_until(deadline_);
    }
    void setTone(int hertz) override { sound_.setTone(hertz, stamp()); }

private:
    long long stamp() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_.time_since_epoch()).count();
    }
    Sound& sound_;
    Clock::time_point deadline_ = Clock::now();
};

struct ClockedConsole : ClockedDevice, Console {
    explicit ClockedConsole(Sound& sound)
        : ClockedDevice(sound), Console(static_cast<ClockedDevice&>(*this)) {}
};

std::vector<std::int16_t> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(lo | (hi << 8));
    }
    return samples;
}

std::string recordingPath(const std::string& what) {
    return ::testing::TempDir() + "nebula_" + what + "_" + std::to_string(getpid()) + ".raw";
}

// The real device, through SDL's disk driver, recording into `path`.
std::unique_ptr<Sound> openDiskSound(Environment& env, const std::string& path) {
    env.set("SDL_AUDIODRIVER", "disk");
    env.set("SDL_DISKAUDIOFILE", path);
    return openSound();
}

TEST(SoundDevice, ChimeRecordedThroughTheDiskDriver) {
    const std::string path = recordingPath("chime");
    {
        Environment env;
        std::unique_ptr<Sound> sound = openDiskSound(env, path);
        ASSERT_EQ(dynamic_cast<SilentSound*>(sound.get()), nullptr) << "the disk driver did not open";
        ClockedConsole con(*sound);
        con.delay(50);
        con.tone(500);
        con.delay(120);
        con.tone(1000);
        con.delay(600);
        con.silence();
        con.delay(200);  // until the device has played it all
    }
    const std::vector<std::int16_t> samples = readSamples(path);
    std::remove(path.c_str());

    // One stretch of sound...
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    std::size_t end = first;
    while (end < samples.size() && samples[end] != 0) ++end;
    ASSERT_LT(first, samples.size()) << "nothing recorded";
    for (std::size_t i = end; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0) << "sound after the chime at " << i;

    // ... whose cycles are 88.2 samples long (500 Hz), then 44.1 (1000 Hz).
    std::vector<std::size_t> edges;
    for (std::size_t i = first + 1; i < end; ++i)
        if (samples[i - 1] < 0 && samples[i] > 0) edges.push_back(i);
    std::size_t change = 1;
    while (change < edges.size() && edges[change] - edges[change - 1] > 66) ++change;
    ASSERT_LT(change + 1, edges.size());
    const std::size_t lowEdges = change, highEdges = edges.size() - change;
    const double low =
        44100.0 * static_cast<double>(lowEdges - 1) / static_cast<double>(edges[change - 1] - edges.front());
    const double high =
        44100.0 * static_cast<double>(highEdges - 1) / static_cast<double>(edges.back() - edges[change]);
    EXPECT_NEAR(low, 500, 5);
    EXPECT_NEAR(high, 1000, 10);
    for (std::size_t i = change + 1; i < edges.size(); ++i)
        ASSERT_LT(edges[i] - edges[i - 1], 46u) << "back to a low pitch at " << edges[i];

    const double lowMs = static_cast<double>(edges[change - 1] - first) / 44.1;
    const double highMs = static_cast<double>(end - edges[change - 1]) / 44.1;
    EXPECT_NEAR(lowMs, 120, 15);
    EXPECT_NEAR(highMs, 600, 30);
}

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const std::string& prefix) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name.rfind(prefix, 0) == 0;
    }
    return n;
}

// The device's thread names itself once it runs: give it a moment.
int audioThreads() {
    for (int i = 0; i < 100 && threadsNamed("SDLAudio") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return threadsNamed("SDLAudio");
}

TEST(SoundDevice, RestingLetsTheDeviceGoUntilTheNextTone) {
    const std::string path = recordingPath("rest");
    {
        Environment env;
        std::unique_ptr<Sound> sound = openDiskSound(env, path);
        ASSERT_EQ(dynamic_cast<SilentSound*>(sound.get()), nullptr) << "the disk driver did not open";
        ClockedConsole con(*sound);
        con.silence();
        EXPECT_EQ(threadsNamed("SDLAudio"), 0) << "the device opened before the first tone";

        // The first tone opens the device. A held tone keeps it; after its
        // silence the device goes.
        con.tone(500);
        EXPECT_EQ(audioThreads(), 1);
        sound->rest();
        EXPECT_EQ(audioThreads(), 1);
        con.delay(50);
        con.silence();
        // The device lets go once it has played the tone out, which one
        // running behind the clock may not have yet.
        bool rested = sound->rest();
        for (int i = 0; i < 300 && !rested; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rested = sound->rest();
        }
        EXPECT_TRUE(rested);
        EXPECT_EQ(threadsNamed("SDLAudio"), 0);
        con.silence();  // silence alone does not wake it
        EXPECT_EQ(threadsNamed("SDLAudio"), 0);

        // The next tone opens it again and is heard.
        con.tone(1000);
        EXPECT_EQ(audioThreads(), 1);
        con.delay(300);
        con.silence();
        con.delay(200);
    }
    // Reopening starts the file afresh: it holds the second tone.
    const std::vector<std::int16_t> samples = readSamples(path);
    std::remove(path.c_str());
    std::vector<std::size_t> edges;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] > 0) edges.push_back(i);
    ASSERT_GT(edges.size(), 100u) << "the tone after the rest was not heard";
    const double hertz =
        44100.0 * static_cast<double>(edges.size() - 1) / static_cast<double>(edges.back() - edges.front());
    EXPECT_NEAR(hertz, 1000, 10);
}

TEST(SoundDevice, WithoutADeviceTheGameIsSilentAndSaysNothing) {
    // A driver that does not exist, and one asked for a card that does not:
    // the sound library itself reports that on stderr.
    struct Case {
        const char* driver;
        const char* device;
    };
    for (const Case& c : {Case{"no-such-driver", ""}, Case{"alsa", "hw:97"}}) {
        SCOPED_TRACE(c.driver);
        Environment env;
        env.set("SDL_AUDIODRIVER", c.driver);
        env.set("AUDIODEV", c.device);
        ::testing::internal::CaptureStderr();
        std::unique_ptr<Sound> sound = openSound();
        sound->setTone(500, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sound->setTone(0, 100);
        sound->setTone(600, 200);
        const int threads = threadsNamed("SDLAudio");
        sound.reset();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(threads, 0);
    }
}

}  // namespace
}  // namespace nebula
