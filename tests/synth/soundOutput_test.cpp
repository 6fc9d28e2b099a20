#include "synth/soundOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "synth/player.h"
#include "synth/songWriter.h"

using namespace synth;

namespace {

// A device whose play cursor the test moves by hand.
class FakeDevice : public SoundDevice {
public:
    explicit FakeDevice(std::uint32_t* cursor) : cursor_(cursor), ring_(kRingBytes / 2, 7) {}
    std::uint32_t playCursor() const override { return *cursor_; }
    std::int16_t* ring() override { return ring_.data(); }
    const char* name() const override { return "fake"; }

private:
    std::uint32_t* cursor_;
    std::vector<std::int16_t> ring_;
};

struct Recorder {
    std::vector<std::uint32_t> calls;
    float value = 0.0f;
    static void callback(void* context, float* buffer, std::uint32_t frames) {
        auto* self = static_cast<Recorder*>(context);
        self->calls.push_back(frames);
        for (std::uint32_t i = 0; i < 2 * frames; ++i) buffer[i] = self->value;
    }
};

}  // namespace

TEST(SoundOutput, ConvertsWithGainAndClamps) {
    const float in[] = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, 0.00002f, 0.5f / 32768.0f, 1.5f / 32768.0f};
    std::int16_t out[8];
    convertToPcm16(in, out, 8, 32768.0f);
    const std::int16_t expected[] = {32600, -32600, 16384, -16384, 32600, 1, 0, 2};  // ties to even
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(SoundOutput, RendersExactlyWhatTheCursorPlayed) {
    std::uint32_t cursor = 65536 - 1024;  // start near the end to cover the wrap
    auto device = std::make_unique<FakeDevice>(&cursor);
    FakeDevice* fake = device.get();
    Recorder recorder;
    recorder.value = 0.25f;
    SoundOutput output;
    ASSERT_TRUE(output.open(&Recorder::callback, &recorder, std::move(device), false));
    EXPECT_EQ(output.service(), 0u);
    cursor += 28;  // less than 32 bytes: nothing to do
    EXPECT_EQ(output.service(), 0u);
    EXPECT_TRUE(recorder.calls.empty());
    cursor = 2048;  // wrapped: 1024 + 2048 bytes played
    EXPECT_EQ(output.service(), 768u);
    ASSERT_EQ(recorder.calls, (std::vector<std::uint32_t>{768}));
    // Both regions were written (end of the ring and its start); the rest is untouched.
    EXPECT_EQ(fake->ring()[(65536 - 1024) / 2], 8192);
    EXPECT_EQ(fake->ring()[32767], 8192);
    EXPECT_EQ(fake->ring()[0], 8192);
    EXPECT_EQ(fake->ring()[1023], 8192);
    EXPECT_EQ(fake->ring()[1024], 7);
    output.setVolume(0.5f);
    cursor = 2048 + 64;
    output.service();
    EXPECT_EQ(fake->ring()[1024], 4096);
    output.close();
    output.close();  // twice: harmless
    EXPECT_FALSE(output.isOpen());
}

TEST(SoundOutput, CloseWithoutOpenAndThreadOnSilentDevice) {
    SoundOutput never;
    never.close();
    EXPECT_FALSE(never.isOpen());
    closeSoundOutput();  // the process-wide output was never opened
    closeSoundOutput();

    Recorder recorder;
    SoundOutput output;
    ASSERT_TRUE(output.open(&Recorder::callback, &recorder, openSilentSoundDevice()));
    EXPECT_STREQ(output.deviceName(), "silent");
    std::size_t calls = 0;
    for (int i = 0; i < 200 && calls == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> guard(output.lock());
        calls = recorder.calls.size();
    }
    EXPECT_GT(calls, 0u);
    output.close();
    EXPECT_FALSE(output.isOpen());
}

// The demo's sequence on the process-wide player: refuse a damaged song, play a good
// one from tick 0 on whatever device opens (the silent one when there is none), stop.
TEST(LivePlayer, PlaySongRestartStopClose) {
    PatchRecord quiet = basicPatch();
    quiet.channel[0] = 0;  // channel volume 0: nothing audible even on a real device
    SongWriter w;
    w.tempo(0, 371519);
    for (std::uint32_t t = 0; t < 4096; t += 16) {
        w.note(0, t, 60, 100);
        w.note(0, t + 8, 60, 0);
    }
    w.setGlobal(defaultGlobalBlock());
    w.setPatches(buildPatchBlock({quiet}));
    const std::vector<std::uint8_t> song = w.build();

    stopSong();
    closeSoundOutput();
    EXPECT_FALSE(playSong(song.data(), 20));
    EXPECT_STREQ(soundOutputDeviceName(), "none");
    ASSERT_TRUE(playSong(song.data(), song.size()));
    const std::string device = soundOutputDeviceName();
    EXPECT_TRUE(device == "sdl" || device == "silent") << device;
    restartSong();
    std::uint64_t played = 0;
    for (int i = 0; i < 300 && played == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> guard(soundOutput().lock());  // the render thread writes it
        played = songPlayer().sequencer().framesPlayed();
    }
    EXPECT_GT(played, 0u);
    restartSong();  // rewinding while the output runs is safe
    stopSong();
    EXPECT_FALSE(songPlayer().playing());
    closeSoundOutput();
    EXPECT_STREQ(soundOutputDeviceName(), "none");
}
