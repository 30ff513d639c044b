// The speaker on the audio device: 44100 Hz, mono, signed 16-bit, blocks of
// 441 samples (10 ms). The device's thread renders the square wave from the
// changes the game posts; the game never waits for it.
#include "sound/sound.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <thread>

#include "sound/sound_wave.h"

namespace nebula {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kBlockSamples = 441;

// Audio libraries report missing devices on stderr, which would land on the
// game's screen; while one of these lives, stderr goes nowhere.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0) close(nowhere);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

void discardLog(void*, int, SDL_LogPriority, const char*) {}

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nothing of the sound system is touched until the first audible tone:
// muted, there is no audio thread at all. The device is then opened on a
// thread of its own, so the game never waits for the sound system's
// probing; the tones posted meanwhile wait in the wave generator.
class DeviceSound final : public Sound {
public:
    DeviceSound() = default;
    ~DeviceSound() override {
        if (opener_.joinable()) opener_.join();
        QuietStderr quiet;
        close();
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    DeviceSound(const DeviceSound&) = delete;
    DeviceSound& operator=(const DeviceSound&) = delete;

    void setTone(int hertz, long long atMs) override {
        lastHertz_ = hertz;
        reapOpener();
        // device_ is the opener's until it has been joined.
        if (!opener_.joinable() && device_ == 0) {
            // Resting or never opened: silence needs no device; a tone opens
            // it (once: a device that has gone away stays silent).
            if (hertz <= 18 || lost_) return;
            wave_ = std::make_unique<WaveGenerator>();
            opened_ = false;
            opener_ = std::thread([this] {
                QuietStderr quiet;
                if (!open()) lost_ = true;
                SDL_TLSCleanup();  // SDL's error text for this thread
                opened_ = true;
            });
        }
        wave_->post(hertz, atMs);
    }

    // The device's thread wakes every block even when it plays silence;
    // while the game waits for a key with nothing sounding, close it, once
    // it has played every tone (a device behind the clock may still be).
    bool rest() override {
        reapOpener();
        if (opener_.joinable()) return false;
        // A tone held through the wait keeps the device.
        if (device_ == 0 || lastHertz_ > 18) return true;
        SDL_LockAudioDevice(device_);
        const bool playedOut = wave_->playedOut();
        SDL_UnlockAudioDevice(device_);
        if (!playedOut) return false;
        QuietStderr quiet;
        close();
        return true;
    }

private:
    // On the opener's thread: false when there is no audio device.
    bool open() {
        if (!initialised_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
            initialised_ = true;
        }
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kBlockSamples;
        want.callback = &DeviceSound::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to what the device takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    // The opener has finished: its results may be read.
    void reapOpener() {
        if (opener_.joinable() && opened_) opener_.join();
    }

    void close() {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    static void SDLCALL fill(void* self, Uint8* stream, int bytes) {
        auto* samples = reinterpret_cast<std::int16_t*>(stream);
        std::span<std::int16_t> out(samples, static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
        static_cast<DeviceSound*>(self)->wave_->render(out, steadyMs());
    }

    // Made anew with each opening, when no device thread uses it.
    std::unique_ptr<WaveGenerator> wave_;
    // Written by the opener; read by the game's thread once it has joined.
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
    std::atomic<bool> lost_{false};
    std::atomic<bool> opened_{false};
    std::thread opener_;
    int lastHertz_ = 0;
};

}  // namespace

std::unique_ptr<Sound> openSound() {
    SDL_LogSetOutputFunction(&discardLog, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Nebula Domination");
    return std::make_unique<DeviceSound>();
}

}  // namespace nebula
