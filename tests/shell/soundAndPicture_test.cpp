// Picture and sound in step: the main loop's film clock, the sound output and a sound
// device whose play cursor the test moves. The song writes its own frame number into
// every sample, so the sample under the cursor tells which song time is heard; the
// picture shown at that moment must be within 20 ms of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "shell/mainLoop.h"
#include "synth/soundOutput.h"

namespace {

// A device that plays only when told: the cursor is what the listener hears.
class DrivenDevice : public SoundDevice {
public:
    DrivenDevice() : ring_(kRingBytes / 2, 0) {}
    std::uint32_t playCursor() const override { return cursor_; }
    std::int16_t* ring() override { return ring_.data(); }
    const char* name() const override { return "driven"; }

    void play(std::uint32_t frames) { cursor_ = (cursor_ + frames * kBytesPerFrame) % kRingBytes; }
    // The stereo sample being heard now.
    const std::int16_t* heard() const { return &ring_[cursor_ / 2]; }

private:
    std::vector<std::int16_t> ring_;
    std::uint32_t cursor_ = 12344;  // anywhere in the ring
};

// Silence until started; then frame n of the song is left n % 30000, right n / 30000 + 1
// (in units of 1/32768, which the output turns into exactly those sample values).
struct NumberedSong {
    bool started = false;
    std::int64_t frame = 0;

    static void render(void* context, float* out, std::uint32_t frames) {
        auto* song = static_cast<NumberedSong*>(context);
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (!song->started) {
                out[2 * i] = out[2 * i + 1] = 0.0f;
                continue;
            }
            out[2 * i] = static_cast<float>(song->frame % 30000) / 32768.0f;
            out[2 * i + 1] = static_cast<float>(song->frame / 30000 + 1) / 32768.0f;
            ++song->frame;
        }
    }
    // The song frame in a heard sample, or -1 for silence.
    static std::int64_t frameOf(const std::int16_t* sample) {
        return sample[1] == 0 ? -1 : static_cast<std::int64_t>(sample[1] - 1) * 30000 + sample[0];
    }
};

class FilmDemo : public DemoOperations {
public:
    int loadStage(int, int, int) override { return 0; }  // loaded: every tick is a frame
    int update(float t) override {
        shown = t;
        return 0;
    }
    void render() override {}
    float shown = -1.0f;
};

class MusicHost : public ShellHost {
public:
    explicit MusicHost(const synth::SoundOutput& output) : output_(output) {}
    bool hasContext() const override { return true; }
    int32_t clockMilliseconds() override { return wallMilliseconds; }
    bool musicMilliseconds(int32_t* milliseconds) override {
        std::int64_t frame;
        if (!output_.heardSongFrame(&frame)) return false;
        *milliseconds = static_cast<int32_t>(synth::millisecondsOfFrames(frame));
        return true;
    }
    void drawLoadingScreen(const char*) override {}
    void swapBuffers() override {}

    int32_t wallMilliseconds = 0;

private:
    const synth::SoundOutput& output_;
};

}  // namespace

TEST(SoundAndPicture, PictureShowsWhatIsHeardWithinTwentyMilliseconds) {
    NumberedSong song;
    auto owned = std::make_unique<DrivenDevice>();
    DrivenDevice& device = *owned;
    synth::SoundOutput output;
    ASSERT_TRUE(output.open(&NumberedSong::render, &song, std::move(owned), false));
    MusicHost host(output);
    FilmDemo demo;
    MainLoop loop(demo, host, 1024, 768);

    // The last loading stage starts the song; the next tick is the first frame.
    output.startSong([&song] { song.started = true; });
    // Real time in uneven steps (frames of 5 to 23 ms); the output's thread visits the
    // ring after every step, the main loop draws a frame after every other one.
    const std::uint32_t steps[] = {441, 1014, 220, 882, 617, 353};
    double worstAtStart = 0.0, worstLater = 0.0;
    std::int64_t played = 0;
    bool heardAnything = false;
    for (int k = 0; played < std::int64_t(201) * 44100; ++k) {
        const std::uint32_t step = steps[k % 6];
        device.play(step);
        played += step;
        host.wallMilliseconds = static_cast<int32_t>(played * 1000 / 44100);
        output.service();
        if (k % 2 == 0) continue;
        ASSERT_TRUE(loop.tick());
        const std::int64_t heard = NumberedSong::frameOf(device.heard());
        if (heard < 0) {
            // Nothing of the song reached the ear yet: the picture waits at its start.
            EXPECT_FALSE(heardAnything);
            EXPECT_EQ(demo.shown, 0.0f) << "at " << played << " frames";
            continue;
        }
        heardAnything = true;
        const double offset = std::fabs(demo.shown - static_cast<double>(heard) / 44100.0);
        if (heard < 10 * 44100) worstAtStart = std::max(worstAtStart, offset);
        if (heard > 200 * 44100) worstLater = std::max(worstLater, offset);
    }
    EXPECT_TRUE(heardAnything);
    EXPECT_LE(worstAtStart, 0.020);
    EXPECT_LE(worstLater, 0.020);
    EXPECT_GT(demo.shown, 200.0f);
}

TEST(SoundAndPicture, StalledDeviceDoesNotStopTheFilm) {
    // The device never plays: the music is never heard, yet the film runs, a second
    // behind the clock.
    NumberedSong song;
    synth::SoundOutput output;
    ASSERT_TRUE(output.open(&NumberedSong::render, &song, std::make_unique<DrivenDevice>(), false));
    MusicHost host(output);
    FilmDemo demo;
    MainLoop loop(demo, host, 1024, 768);
    output.startSong([&song] { song.started = true; });
    for (int ms = 0; ms <= 5000; ms += 20) {
        host.wallMilliseconds = ms;
        ASSERT_TRUE(loop.tick());
    }
    EXPECT_FLOAT_EQ(demo.shown, 4.0f);
}
