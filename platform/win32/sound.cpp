// The sound device on Windows: a DirectSound secondary buffer of the ring's size,
// looping, whose play cursor is the device's cursor. The owner writes a copy of the
// ring in ordinary memory; commit() carries each written range into the buffer under
// DirectSound's lock. Without DirectSound (no dsound.dll, no device, no driver) the
// silent device (silentSound.cpp) keeps time instead.
#include "platform/sound.h"

#include <windows.h>

// mmsystem.h still writes the 16-bit `far` that the prelude (prelude.h) takes back
// from windows.h; this file names nothing so, so it gets it again.
#define near
#define far
#include <mmsystem.h>

#include <dsound.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

using DirectSoundCreateFunction = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

template <typename Interface>
void release(Interface*& object) {
    if (object) object->Release();
    object = nullptr;
}

class DirectSoundDevice final : public SoundDevice {
public:
    DirectSoundDevice() : ring_(kRingBytes / 2, 0) {}

    ~DirectSoundDevice() override {
        if (buffer_) buffer_->Stop();
        release(buffer_);
        release(primary_);
        release(directSound_);
        if (library_) FreeLibrary(library_);
    }

    // Opens the default device for `window` and starts the silent buffer looping.
    bool open(HWND window) {
        library_ = LoadLibraryA("dsound.dll");
        if (!library_) return false;
        const auto create = reinterpret_cast<DirectSoundCreateFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "DirectSoundCreate")));
        if (!create || FAILED(create(nullptr, &directSound_, nullptr))) return false;
        if (FAILED(directSound_->SetCooperativeLevel(window, DSSCL_PRIORITY))) return false;

        // The primary buffer only carries the stream format to the device; a device
        // that keeps its own format still plays the secondary buffer, converted.
        DSBUFFERDESC primaryDescription = {};
        primaryDescription.dwSize = sizeof primaryDescription;
        primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER;
        if (FAILED(directSound_->CreateSoundBuffer(&primaryDescription, &primary_, nullptr))) return false;

        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kSampleRate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = kBytesPerFrame;
        format.nAvgBytesPerSec = kSampleRate * kBytesPerFrame;

        DSBUFFERDESC description = {};
        description.dwSize = sizeof description;
        description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        description.dwBufferBytes = kRingBytes;
        description.lpwfxFormat = &format;
        if (FAILED(directSound_->CreateSoundBuffer(&description, &buffer_, nullptr))) return false;
        primary_->SetFormat(&format);

        if (!copyToBuffer(0, kRingBytes)) return false;  // silence to start with
        return SUCCEEDED(buffer_->Play(0, 0, DSBPLAY_LOOPING));
    }

    std::uint32_t playCursor() const override {
        std::lock_guard<std::mutex> guard(lock_);
        DWORD play = 0;
        DWORD write = 0;
        HRESULT result = buffer_->GetCurrentPosition(&play, &write);
        if (result == DSERR_BUFFERLOST && restore()) result = buffer_->GetCurrentPosition(&play, &write);
        if (FAILED(result)) return lastCursor_;  // stands still until the device is back
        lastCursor_ = (play % kRingBytes) & ~std::uint32_t(kBytesPerFrame - 1);
        return lastCursor_;
    }

    std::int16_t* ring() override { return ring_.data(); }

    void commit(std::uint32_t offset, std::uint32_t bytes) override {
        std::lock_guard<std::mutex> guard(lock_);
        copyToBuffer(offset % kRingBytes, bytes < kRingBytes ? bytes : kRingBytes);
    }

    const char* name() const override { return "directsound"; }

private:
    // Copies `bytes` of the ring from `offset` on into the buffer (two pieces where
    // the range wraps). A lost buffer is restored, and then the whole ring goes in,
    // since a restored buffer's memory holds nothing.
    bool copyToBuffer(std::uint32_t offset, std::uint32_t bytes) const {
        if (bytes == 0) return true;
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        HRESULT result = buffer_->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0);
        if (result == DSERR_BUFFERLOST && restore()) {
            offset = 0;
            bytes = kRingBytes;
            result = buffer_->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER);
        }
        if (FAILED(result)) return false;
        const auto* source = reinterpret_cast<const unsigned char*>(ring_.data());
        std::memcpy(first, source + offset, firstBytes);
        if (second) std::memcpy(second, source, secondBytes);
        return SUCCEEDED(buffer_->Unlock(first, firstBytes, second, secondBytes));
    }

    bool restore() const { return SUCCEEDED(buffer_->Restore()); }

    std::vector<std::int16_t> ring_;
    HMODULE library_ = nullptr;
    LPDIRECTSOUND directSound_ = nullptr;
    LPDIRECTSOUNDBUFFER primary_ = nullptr;
    LPDIRECTSOUNDBUFFER buffer_ = nullptr;
    // The render thread writes through commit(); the cursor may be read elsewhere.
    mutable std::mutex lock_;
    mutable std::uint32_t lastCursor_ = 0;
};

// The window DirectSound ties its priority to: the program's own, which is in the
// foreground when the music starts; the desktop when there is none.
HWND soundWindow() {
    HWND window = GetForegroundWindow();
    return window ? window : GetDesktopWindow();
}

}  // namespace

std::unique_ptr<SoundDevice> openSystemSoundDevice() {
    auto device = std::make_unique<DirectSoundDevice>();
    if (!device->open(soundWindow())) return nullptr;
    return device;
}
