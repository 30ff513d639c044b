// The speaker on the audio device: 44100 Hz, mono, signed 16-bit, blocks of
// 441 samples (10 ms). The device's thread renders the square wave from the
// changes the game posts; the game never waits for it.
#include "platform/sound.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>

#include "platform/sound_wave.h"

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

class DeviceSound final : public Sound {
public:
    DeviceSound() = default;
    ~DeviceSound() override {
        QuietStderr quiet;
        close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    DeviceSound(const DeviceSound&) = delete;
    DeviceSound& operator=(const DeviceSound&) = delete;

    // False when there is no audio device.
    bool open() {
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kBlockSamples;
        want.callback = &DeviceSound::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        wave_ = std::make_unique<WaveGenerator>();
        // No changes allowed: SDL converts to what the device takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void setTone(int hertz, long long atMs) override {
        lastHertz_ = hertz;
        if (device_ == 0) {
            // Resting: silence needs no device; a tone opens it again (once:
            // a device that has gone away stays silent).
            if (hertz <= 18 || lost_) return;
            QuietStderr quiet;
            if (!open()) {
                lost_ = true;
                return;
            }
        }
        wave_->post(hertz, atMs);
    }

    // The device's thread wakes every block even when it plays silence;
    // while the game waits for a key with nothing sounding, close it.
    void rest() override {
        if (device_ == 0 || lastHertz_ > 18) return;
        QuietStderr quiet;
        close();
    }

private:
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
    SDL_AudioDeviceID device_ = 0;
    int lastHertz_ = 0;
    bool lost_ = false;
};

}  // namespace

std::unique_ptr<Sound> openSound() {
    QuietStderr quiet;
    SDL_LogSetOutputFunction(&discardLog, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Nebula Domination");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::make_unique<SilentSound>();
    auto sound = std::make_unique<DeviceSound>();
    if (!sound->open()) return std::make_unique<SilentSound>();
    return sound;
}

}  // namespace nebula
