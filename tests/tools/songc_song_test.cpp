// The demo's song, compiled from its source as the build does, read back by the
// player's own parser and sequencer: the fixed properties of the soundtrack hold.
#include "synth/player.h"
#include "synth/song.h"
#include "tools/songc/SongSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string songSourcePath() { return std::string(ORVALUNE_SOURCE_DIR) + "/data/song/orvalune.song"; }

class DemoSong : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> messages;
        ASSERT_TRUE(songc::compileSongFile(songSourcePath(), bytes, messages));
        for (const auto& m : messages) ADD_FAILURE() << m; // the song compiles cleanly
        std::string error;
        ASSERT_TRUE(synth::parseSong(bytes.data(), bytes.size(), dir, &error)) << error;
    }
    std::vector<uint8_t> bytes;
    synth::SongDirectory dir;
};

TEST_F(DemoSong, TempoProgramsEffectsAndText) {
    EXPECT_EQ(dir.ticksPerQuarter, 128u);
    ASSERT_EQ(dir.tempoCount, 1u);
    EXPECT_EQ(dir.tempoDelta(0), 0u);
    EXPECT_EQ(dir.tempo(0), 371519u);
    EXPECT_EQ(dir.tempoByte(7, 0), 4);
    EXPECT_EQ(dir.tempoByte(8, 0), 4);
    EXPECT_EQ(dir.tempoByte(9, 0), 8);

    // Eleven patches (a 44-byte offset table) and every one of them selected somewhere.
    ASSERT_GE(dir.patchSize, 44u);
    uint32_t firstOffset;
    std::memcpy(&firstOffset, dir.patchBlock, 4);
    EXPECT_EQ(firstOffset, 44u);
    std::set<int> programs;
    for (int c = 0; c < synth::kSongChannels; ++c) {
        const synth::SongList& list = dir.lists[c][synth::kProgramList];
        uint8_t running = 0;
        for (uint32_t i = 0; i < list.count; ++i) programs.insert(running = uint8_t(running + list.value(3, i)));
    }
    EXPECT_EQ(programs, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    EXPECT_EQ(dir.lists[15][synth::kNoteList].count, 0u); // the speaking channel stays silent

    const uint8_t globals[22] = {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64,
                                 0,  121, 1,  1,  1,   2,  90, 32, 20, 64, 61};
    ASSERT_GE(dir.globalSize, 22u);
    EXPECT_EQ(std::memcmp(dir.globalBlock, globals, 22), 0);

    ASSERT_EQ(dir.speechTextCount, 1);
    EXPECT_EQ(std::string(dir.speechTexts[0]).rfind("!DHAX_ !kwIH_k !br4AH_UHn", 0), 0u);
}

TEST_F(DemoSong, EndsByItselfBeforeThePictureDoes) {
    synth::Sequencer sequencer; // sequencing only, no engine
    sequencer.setSong(&dir);
    sequencer.rewind();
    sequencer.silent = 0;
    sequencer.running = 1;
    uint64_t frames = 0;
    while (sequencer.running && frames < 300ull * 44100) {
        sequencer.render(nullptr, 441);
        frames += 441;
    }
    // The credits begin at 218 s; the last fade ends well before the picture does.
    const double seconds = double(frames) / 44100.0;
    EXPECT_LE(seconds, 226.0);
    EXPECT_GE(seconds, 218.0);
}

// The whole song through the engine, as the demo plays it: every note keeps its voice,
// nothing reaches the output's clamp, and the music has come to rest when the picture
// ends.
TEST_F(DemoSong, MixKeepsEveryNoteAndComesToRestInsideTheFilm) {
    synth::SongPlayer player;
    std::string error;
    ASSERT_TRUE(player.load(bytes.data(), bytes.size(), &error)) << error;
    int takenFromAnotherChannel = 0;
    player.engine().setStealObserver([&](const synth::VoiceSteal& s) {
        if (s.fromChannel != s.toChannel) ++takenFromAnotherChannel;
    });
    player.restart();
    const uint32_t film = uint32_t(230.8 * 44100);
    const uint32_t lastHalfSecond = film - 22050;
    std::vector<float> block(2 * 4410);
    float peak = 0.0f;
    double endEnergy = 0.0;
    for (uint32_t done = 0; done < film;) {
        const uint32_t n = std::min<uint32_t>(4410, film - done);
        player.render(block.data(), n);
        for (uint32_t i = 0; i < 2 * n; ++i) {
            peak = std::max(peak, std::fabs(block[i]));
            if (done + i / 2 >= lastHalfSecond) endEnergy += double(block[i]) * block[i];
        }
        done += n;
    }
    EXPECT_EQ(player.engine().voiceStatistics().heldNotesStolen, 0u);
    EXPECT_EQ(takenFromAnotherChannel, 0);
    EXPECT_LT(peak, 32600.0f / 32768.0f);  // the sound output clamps there
    const double endRms = 10.0 * std::log10(endEnergy / (2.0 * 22050) + 1e-30);
    EXPECT_LT(endRms, -60.0) << "dBFS over the last half second of the film";
}

} // namespace
