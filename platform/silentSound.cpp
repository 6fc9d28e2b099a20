// The silent sound device and the choice between it and the system's device, the
// same on every system; the system's device is the backend's (sound.cpp with SDL2
// on Linux, win32/sound.cpp with DirectSound on Windows).
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/sound.h"

namespace {

class SilentSoundDevice final : public SoundDevice {
public:
    SilentSoundDevice() : ring_(kRingBytes / 2, 0), start_(std::chrono::steady_clock::now()) {}

    std::uint32_t playCursor() const override {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        const auto frames =
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kSampleRate / 1000000;
        return static_cast<std::uint32_t>((frames * kBytesPerFrame) % kRingBytes);
    }
    std::int16_t* ring() override { return ring_.data(); }
    const char* name() const override { return "silent"; }

private:
    std::vector<std::int16_t> ring_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::unique_ptr<SoundDevice> openSilentSoundDevice() { return std::make_unique<SilentSoundDevice>(); }

std::unique_ptr<SoundDevice> openSoundDevice() {
    if (auto device = openSystemSoundDevice()) return device;
    std::fprintf(stderr, "orvalune: no sound device: playing silently\n");
    return openSilentSoundDevice();
}
