#pragma once
// The sound device: one looping ring of 65536 bytes of 16-bit stereo at 44100 Hz
// that plays continuously. The owner writes the ring in place behind the play cursor
// (the bytes that have just been played); the device reports how far it has played.
//
// Backends: SDL2 audio (the callback copies from the ring into the audio system's
// buffer) on Linux, DirectSound (a looping secondary buffer of the ring's size, whose
// play cursor is the device's) on Windows, and a silent device whose cursor follows
// the wall clock, used when no audio device opens so that everything upstream runs
// exactly as with sound.
//
// The play cursor is what the listener hears now, not how far the audio system has
// read: the film's clock follows it while music plays.

#include <cstdint>
#include <memory>

class SoundDevice {
public:
    static constexpr std::uint32_t kRingBytes = 65536;
    static constexpr int kSampleRate = 44100;
    static constexpr int kBytesPerFrame = 4;

    virtual ~SoundDevice() = default;

    // Byte offset in the ring of the next frame to be heard (a multiple of 4). It moves
    // forward steadily with the sound, and never past the bytes the device has read
    // out of the ring, so everything behind it may be written.
    virtual std::uint32_t playCursor() const = 0;
    // The ring itself: kRingBytes / 2 interleaved samples.
    virtual std::int16_t* ring() = 0;
    // The owner has finished writing `bytes` bytes of the ring from byte `offset` on
    // (the range may wrap past the end). A device that plays from memory of its own
    // (DirectSound's buffer, reached only through a lock) copies them over here;
    // a device that plays the ring itself has nothing to do.
    virtual void commit(std::uint32_t offset, std::uint32_t bytes) {}
    // "sdl", "directsound" or "silent".
    virtual const char* name() const = 0;
};

// The system's device: SDL2 audio on Linux, DirectSound on Windows; null when none
// opens. Each backend has its own.
std::unique_ptr<SoundDevice> openSystemSoundDevice();
// A device that plays nothing; its cursor advances with the monotonic clock.
std::unique_ptr<SoundDevice> openSilentSoundDevice();
// The system's device when one opens (SDL2 on Linux, DirectSound on Windows), else
// the silent one, and then one line on stderr ("no sound device: playing silently");
// the audio libraries' own complaints while looking for a device are kept off the
// terminal.
std::unique_ptr<SoundDevice> openSoundDevice();
