#pragma once
// Sound output: a render thread keeps the sound device's 64 KB ring filled. Every few
// milliseconds it asks the render callback for exactly as many frames as the play
// cursor has advanced since its last visit (in steps of 32 bytes), converts them to
// 16-bit samples and writes them over the part of the ring just played. Each frame is
// therefore heard one ring length (16384 frames, 372 ms) after it is rendered.
//
// The output also knows which frame of the song is heard at any moment: the frames it
// rendered and the device's cursor advance together, so the frame under the cursor was
// rendered one ring length earlier. The demo's picture follows that position.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound.h"

namespace synth {

// Fills `frames` interleaved stereo float frames; runs on the render thread.
using RenderCallback = void (*)(void* context, float* buffer, std::uint32_t frames);

// Whole milliseconds of a number of frames at 44100 Hz, rounded down (also below 0).
inline std::int64_t millisecondsOfFrames(std::int64_t frames) {
    const std::int64_t scaled = frames * 1000;
    return scaled >= 0 ? scaled / 44100 : -((-scaled + 44100 - 1) / 44100);
}

// Float samples to 16-bit: sample * gain rounded to nearest, clamped to +-32600.
void convertToPcm16(const float* in, std::int16_t* out, std::size_t samples, float gain);

class SoundOutput {
public:
    static constexpr std::uint32_t kFloatFrames = 16384;
    static constexpr int kWakeMilliseconds = 21;

    SoundOutput();
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Takes the device and, with `startThread`, starts the render thread. False when
    // no device was given.
    bool open(RenderCallback callback, void* context, std::unique_ptr<SoundDevice> device, bool startThread = true);
    // Stops the thread and releases the device. Harmless when not open.
    void close();
    // gain := volume * 32768.
    void setVolume(float volume) { gain_.store(volume * 32768.0f); }

    // One visit of the render thread: renders and writes what the cursor has played.
    // Returns the frames rendered.
    std::uint32_t service();

    // Runs `start` (which makes the callback begin a song at its first frame) under the
    // lock, and counts the song's time from the next frame rendered.
    void startSong(const std::function<void()>& start);
    // The frame of the song heard now (negative before its first frame reaches the
    // listener). False while no output is open or no song was started. Any thread.
    bool heardSongFrame(std::int64_t* frame) const;

    // Held while the callback runs; the player takes it to rewind safely.
    std::mutex& lock() { return lock_; }
    bool isOpen() const { return device_ != nullptr; }
    const char* deviceName() const { return device_ ? device_->name() : "none"; }
    std::uint32_t writePosition() const { return writePosition_; }

private:
    void threadMain();

    std::unique_ptr<SoundDevice> device_;
    RenderCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::atomic<float> gain_{32768.0f};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::mutex lock_;
    std::uint32_t writePosition_ = 0;
    std::vector<float> floats_;
    // Frames rendered since open; equal to the frames the cursor has moved since open
    // as of the last visit, and stored after the ring was written.
    std::atomic<std::uint64_t> framesRendered_{0};
    std::uint32_t openPosition_ = 0;           // ring byte offset of the cursor at open
    std::atomic<std::int64_t> songStart_{-1};  // frames rendered when the song started; -1: none
};

// The process-wide output the player uses.
SoundOutput& soundOutput();

}  // namespace synth
