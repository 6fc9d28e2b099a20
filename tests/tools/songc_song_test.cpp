// The demo's song, compiled from its source as the build does, read back by the
// player's own parser and sequencer: the fixed properties of the soundtrack hold.
#include "synth/song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "synth/player.h"
#include "synth/songWriter.h"
#include "tools/songc/midiExport.h"
#include "tools/songc/songSource.h"

namespace {

std::string songSourcePath() { return std::string(ORVALUNE_SOURCE_DIR) + "/data/song/orvalune.song"; }

class DemoSong : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> messages;
        ASSERT_TRUE(songc::compileSongFile(songSourcePath(), bytes, messages));
        for (const auto& m : messages) ADD_FAILURE() << m;  // the song compiles cleanly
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

    EXPECT_EQ(dir.lists[15][synth::kNoteList].count, 0u);  // the speaking channel stays silent

    const uint8_t globals[22] = {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64, 0, 121, 1, 1, 1, 2, 90, 32, 20, 64, 61};
    ASSERT_GE(dir.globalSize, 22u);
    EXPECT_EQ(std::memcmp(dir.globalBlock, globals, 22), 0);

    ASSERT_EQ(dir.speechTextCount, 1);
    EXPECT_EQ(std::string(dir.speechTexts[0]).rfind("!DHAX_ !kwIH_k !br4AH_UHn", 0), 0u);
}

TEST_F(DemoSong, EndsByItselfBeforeThePictureDoes) {
    synth::Sequencer sequencer;  // sequencing only, no engine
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

}  // namespace

namespace {

std::tuple<uint32_t, int, int> fields(const synth::NoteEvent& e) { return {e.tick, e.note, e.velocity}; }
std::tuple<uint32_t, int, int> fields(const synth::ValueEvent& e) { return {e.tick, e.value, 0}; }
std::tuple<uint32_t, int, int> fields(const synth::BendEvent& e) { return {e.tick, e.lsb, e.msb}; }

// The demo's song out to a MIDI file and back in with a source of the same program
// numbers: every channel's notes, programs, controllers and bends come back at the
// same ticks, in the same order, and the tempo map with them.
TEST_F(DemoSong, ExportedToMidiAndImportedBackGivesTheSameScore) {
    synth::SongScore original;
    synth::decodeScore(dir, original);
    std::vector<uint8_t> midi;
    std::string error;
    ASSERT_TRUE(songc::exportMidi(original, midi, &error)) << error;
    ASSERT_GT(midi.size(), 14u);
    EXPECT_EQ(std::string(midi.begin(), midi.begin() + 4), "MThd");
    EXPECT_EQ(midi[9], 1);  // type 1

    char folder[] = "/tmp/songc_export_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    std::FILE* f = std::fopen((base + "/song.mid").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(midi.data(), 1, midi.size(), f);
    std::fclose(f);
    // The same patch numbers; channel 9 (the wind) is no drum channel here.
    std::string source = "score \"song.mid\"\ndrums none\n";
    for (int p = 0; p < 11; ++p) source += "patch " + std::to_string(p) + " p" + std::to_string(p) + "\nend\n";
    songc::Song back;
    std::vector<std::string> messages;
    songc::SourceOptions options;
    options.baseDirectory = base;
    const bool ok = songc::compileSongSource(source, "back.song", back, messages, options);
    std::remove((base + "/song.mid").c_str());
    std::remove(folder);
    ASSERT_TRUE(ok) << (messages.empty() ? "" : messages.back());
    EXPECT_TRUE(messages.empty()) << messages.front();

    EXPECT_EQ(back.ticksPerQuarter, original.ticksPerQuarter);
    ASSERT_EQ(back.tempoMap.size(), original.tempoMap.size());
    for (std::size_t i = 0; i < back.tempoMap.size(); ++i) {
        EXPECT_EQ(back.tempoMap[i].tick, original.tempoMap[i].tick);
        EXPECT_EQ(back.tempoMap[i].microsPerQuarter, original.tempoMap[i].microsPerQuarter);
        EXPECT_EQ(back.tempoMap[i].numerator, original.tempoMap[i].numerator);
        EXPECT_EQ(back.tempoMap[i].denominator, original.tempoMap[i].denominator);
    }
    auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                  [](const auto& x, const auto& y) { return fields(x) == fields(y); });
    };
    std::size_t notes = 0;
    for (int c = 0; c < 16; ++c) {
        const synth::ChannelScore& a = original.channels[size_t(c)];
        const songc::ChannelScore& b = back.channels[size_t(c)];
        notes += a.notes.size();
        EXPECT_TRUE(same(a.notes, b.notes)) << "channel " << c << ": " << a.notes.size() << " vs " << b.notes.size();
        EXPECT_TRUE(same(a.programs, b.programs)) << "channel " << c;
        EXPECT_TRUE(same(a.bends, b.bends)) << "channel " << c;
        for (int k = 0; k < 7; ++k)
            EXPECT_TRUE(same(a.controllers[size_t(k)], b.controllers[size_t(k)])) << c << " cc" << k + 1;
    }
    EXPECT_GT(notes, 1000u);
}

}  // namespace
