// The SDL2 sound device of the Linux build.
#include "platform/sound.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// While SDL looks for a device, the ALSA library writes a line on stderr for every
// card, configuration entry and device it cannot find. Whether a device opens is our
// business to report, in one line of our own, so ALSA's error handler is replaced by
// a silent one while SDL probes, and ALSA's own is put back afterwards. SDL loads the
// library by the same name, so both share its one handler; without the library there
// is nothing to quiet.
class QuietAlsa {
public:
    QuietAlsa() {
        library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library_) setHandler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
        if (setHandler_) setHandler_(&ignore);
    }
    ~QuietAlsa() {
        if (setHandler_) setHandler_(nullptr);  // ALSA's default handler again
        if (library_) dlclose(library_);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    // The library's error-handler type: file, line, function, error code, printf format.
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void ignore(const char*, int, const char*, int, const char*, ...) {}

    void* library_ = nullptr;
    SetHandler setHandler_ = nullptr;
};

class SdlSoundDevice final : public SoundDevice {
public:
    SdlSoundDevice() : ring_(kRingBytes / 2, 0) {}

    ~SdlSoundDevice() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        initialised_ = true;
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlSoundDevice::callback;
        want.userdata = this;
        SDL_AudioSpec have;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        bufferFrames_ = have.samples;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    // The callback fills the audio system's buffer a whole buffer ahead of the ear: the
    // frame heard now is about one buffer behind the frames read so far, plus the time
    // since the last callback (at most one buffer, so it never passes what was read).
    std::uint32_t playCursor() const override {
        std::uint64_t read;
        std::chrono::steady_clock::time_point at;
        {
            std::lock_guard<std::mutex> guard(positionLock_);
            read = framesRead_;
            at = readAt_;
        }
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - at);
        const std::uint64_t buffer = bufferFrames_;
        const std::uint64_t moved =
            std::min<std::uint64_t>(buffer, static_cast<std::uint64_t>(since.count()) * kSampleRate / 1000000);
        const std::uint64_t heard = read + moved > buffer ? read + moved - buffer : 0;
        return static_cast<std::uint32_t>((heard * kBytesPerFrame) % kRingBytes);
    }
    std::int16_t* ring() override { return ring_.data(); }
    const char* name() const override { return "sdl"; }

private:
    // Plays the ring from the cursor on; the writer only touches bytes behind it.
    static void callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlSoundDevice*>(user);
        const auto* bytes = reinterpret_cast<const Uint8*>(self->ring_.data());
        const int frames = length / kBytesPerFrame;
        std::uint32_t cursor = self->cursor_;
        while (length > 0) {
            const std::uint32_t chunk =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(length), kRingBytes - cursor);
            std::memcpy(stream, bytes + cursor, chunk);
            stream += chunk;
            length -= static_cast<int>(chunk);
            cursor = (cursor + chunk) % kRingBytes;
        }
        self->cursor_ = cursor;
        std::lock_guard<std::mutex> guard(self->positionLock_);
        self->framesRead_ += static_cast<std::uint64_t>(frames);
        self->readAt_ = std::chrono::steady_clock::now();
    }

    std::vector<std::int16_t> ring_;
    std::uint32_t cursor_ = 0;  // where the callback reads next; only the callback uses it
    mutable std::mutex positionLock_;
    std::uint64_t framesRead_ = 0;
    std::chrono::steady_clock::time_point readAt_ = std::chrono::steady_clock::now();
    std::uint32_t bufferFrames_ = 0;
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<SoundDevice> openSystemSoundDevice() {
    QuietAlsa quiet;
    auto device = std::make_unique<SdlSoundDevice>();
    if (!device->open()) return nullptr;
    return device;
}
