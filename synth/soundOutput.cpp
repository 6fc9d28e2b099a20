#include "synth/soundOutput.h"

#include <chrono>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "synth/units.h"

namespace synth {

void convertToPcm16(const float* in, std::int16_t* out, std::size_t samples, float gain) {
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = in[i] * gain;
        std::int32_t s;
        if (v >= 32600.0f) s = 32600;
        else if (v <= -32600.0f) s = -32600;
        else if (v == v) s = roundToInt(v);
        else s = 0;  // NaN
        out[i] = static_cast<std::int16_t>(s);
    }
}

SoundOutput::SoundOutput() : floats_(2 * kFloatFrames, 0.0f) {}

SoundOutput::~SoundOutput() { close(); }

bool SoundOutput::open(RenderCallback callback, void* context, std::unique_ptr<SoundDevice> device, bool startThread) {
    close();
    if (!device) return false;
    callback_ = callback;
    context_ = context;
    device_ = std::move(device);
    // The device starts with a silent ring; writing begins where it is now playing.
    writePosition_ = device_->playCursor() & ~31u;
    gain_.store(32768.0f);
    quit_.store(false);
    if (startThread) thread_ = std::thread(&SoundOutput::threadMain, this);
    return true;
}

void SoundOutput::close() {
    quit_.store(true);
    {
        std::lock_guard<std::mutex> guard(wakeMutex_);
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(lock_);
    device_.reset();
    callback_ = nullptr;
    context_ = nullptr;
}

std::uint32_t SoundOutput::service() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!device_) return 0;
    const std::uint32_t ringBytes = SoundDevice::kRingBytes;
    const std::uint32_t p = device_->playCursor() & ~31u;
    const std::uint32_t n = (p - writePosition_) & (ringBytes - 1);
    if (n == 0) return 0;
    const std::uint32_t frames = n / SoundDevice::kBytesPerFrame;
    if (callback_) {
        callback_(context_, floats_.data(), frames);
    } else {
        std::fill(floats_.begin(), floats_.begin() + 2 * frames, 0.0f);
    }
    // The region just played may wrap around the end of the ring.
    std::int16_t* ring = device_->ring();
    const std::uint32_t start = writePosition_ / 2;  // in samples
    const std::uint32_t ringSamples = ringBytes / 2;
    const std::uint32_t first = std::min(2 * frames, ringSamples - start);
    const float gain = gain_.load();
    convertToPcm16(floats_.data(), ring + start, first, gain);
    convertToPcm16(floats_.data() + first, ring, 2 * frames - first, gain);
    writePosition_ = p;
    return frames;
}

void SoundOutput::threadMain() {
#if defined(__linux__)
    // Above normal priority where the system allows it; plain priority otherwise.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
#endif
    while (!quit_.load()) {
        {
            std::unique_lock<std::mutex> wait(wakeMutex_);
            wake_.wait_for(wait, std::chrono::milliseconds(kWakeMilliseconds), [this] { return quit_.load(); });
        }
        if (quit_.load()) break;
        service();
    }
}

SoundOutput& soundOutput() {
    static SoundOutput output;
    return output;
}

}  // namespace synth
