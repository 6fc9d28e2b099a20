#include "synth/soundOutput.h"

#include <chrono>

#include "platform/thread.h"
#include "synth/units.h"

namespace synth {

void convertToPcm16(const float* in, std::int16_t* out, std::size_t samples, float gain) {
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = in[i] * gain;
        std::int32_t s;
        if (v >= 32600.0f)
            s = 32600;
        else if (v <= -32600.0f)
            s = -32600;
        else if (v == v)
            s = roundToInt(v);
        else
            s = 0;  // NaN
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
    openPosition_ = writePosition_;
    framesRendered_.store(0);
    songStart_.store(-1);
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
    device_->commit(writePosition_, n);
    writePosition_ = p;
    framesRendered_.store(framesRendered_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    return frames;
}

void SoundOutput::startSong(const std::function<void()>& start) {
    std::lock_guard<std::mutex> guard(lock_);
    start();
    songStart_.store(static_cast<std::int64_t>(framesRendered_.load(std::memory_order_relaxed)),
                     std::memory_order_release);
}

bool SoundOutput::heardSongFrame(std::int64_t* frame) const {
    const std::int64_t start = songStart_.load(std::memory_order_acquire);
    // The device lives as long as the output is open; close joins the render thread
    // first, and the main thread, the only one that opens and closes, is the caller.
    if (!device_ || start < 0) return false;
    // The rendered count first, then the cursor: the cursor can only have moved on
    // since that visit (by less than a ring, since visits come every few milliseconds).
    const std::uint64_t rendered = framesRendered_.load(std::memory_order_acquire);
    const std::uint32_t ringBytes = SoundDevice::kRingBytes;
    const std::uint32_t visited =
        static_cast<std::uint32_t>((openPosition_ + rendered * SoundDevice::kBytesPerFrame) & (ringBytes - 1));
    const std::uint32_t moved = (device_->playCursor() - visited) & (ringBytes - 1);
    const std::uint64_t cursor = rendered + moved / SoundDevice::kBytesPerFrame;  // frames since open
    // The frame under the cursor was written one ring length ago.
    const std::int64_t ringFrames = ringBytes / SoundDevice::kBytesPerFrame;
    *frame = static_cast<std::int64_t>(cursor) - ringFrames - start;
    return true;
}

void SoundOutput::threadMain() {
    raiseThreadPriority();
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
