// Import of Standard MIDI Files into the song's score.
#include "tools/songc/MidiImport.h"
#include "tools/songc/SongSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void chunk(Bytes& file, const char* id, const Bytes& body) {
    file.insert(file.end(), id, id + 4);
    const uint32_t n = uint32_t(body.size());
    for (int s = 24; s >= 0; s -= 8) file.push_back(uint8_t(n >> s));
    file.insert(file.end(), body.begin(), body.end());
}

Bytes header(int format, int tracks, int division) {
    Bytes file;
    chunk(file, "MThd",
          {0, uint8_t(format), 0, uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)});
    return file;
}

// Format 1, 96 ticks per quarter: a tempo track and one track on channel 1.
Bytes twoTrackFile() {
    Bytes file = header(1, 2, 96);
    chunk(file, "MTrk",
          {0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,       // 400000 us per quarter
           0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, // 3/4
           0x00, 0xFF, 0x2F, 0x00});
    chunk(file, "MTrk",
          {0x00, 0xC1, 0x05,              // program 5
           0x00, 0x91, 0x3C, 0x64,        // note on 60
           0x00, 0x40, 0x50,              // running status: note on 64
           0x30, 0x81, 0x3C, 0x40,        // 48 ticks later: note off 60
           0x00, 0x91, 0x40, 0x00,        // note on 64 with velocity 0
           0x00, 0xB1, 0x07, 0x5A,        // controller 7 = 90
           0x00, 0x0A, 0x20,              // running status: controller 10, not kept
           0x00, 0xE1, 0x00, 0x40,        // pitch bend, centre
           0x00, 0xF0, 0x02, 0x7E, 0xF7,  // system exclusive
           0x81, 0x00, 0xC1, 0x06,        // 128 ticks later: program 6
           0x00, 0xFF, 0x2F, 0x00});
    return file;
}

TEST(MidiImport, TracksBecomeChannelListsAtTheSongsResolution) {
    const Bytes file = twoTrackFile();
    songc::Song song;
    song.ticksPerQuarter = 192; // twice the file's division
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(songc::importMidi(file.data(), file.size(), song, &error, &warnings)) << error;

    const songc::ChannelScore& ch = song.channels[1];
    ASSERT_EQ(ch.notes.size(), 4u);
    const uint32_t ticks[] = {0, 0, 96, 96};
    const uint8_t notes[] = {60, 64, 60, 64};
    const uint8_t velocities[] = {100, 80, 0, 0}; // both kinds of note off become velocity 0
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ch.notes[i].tick, ticks[i]) << i;
        EXPECT_EQ(ch.notes[i].note, notes[i]) << i;
        EXPECT_EQ(ch.notes[i].velocity, velocities[i]) << i;
    }
    ASSERT_EQ(ch.programs.size(), 2u);
    EXPECT_EQ(ch.programs[0].value, 5);
    EXPECT_EQ(ch.programs[1].tick, 352u); // (48 + 128) * 2
    ASSERT_EQ(ch.controllers[6].size(), 1u);
    EXPECT_EQ(ch.controllers[6][0].tick, 96u);
    EXPECT_EQ(ch.controllers[6][0].value, 90);
    ASSERT_EQ(ch.bends.size(), 1u);
    EXPECT_EQ(ch.bends[0].msb, 0x40);
    for (int c = 0; c < songc::kChannelCount; ++c)
        if (c != 1) {
            EXPECT_TRUE(song.channels[size_t(c)].notes.empty()) << c;
        }

    ASSERT_EQ(song.tempoMap.size(), 1u);
    EXPECT_EQ(song.tempoMap[0].tick, 0u);
    EXPECT_EQ(song.tempoMap[0].microsPerQuarter, 400000u);
    EXPECT_EQ(song.tempoMap[0].numerator, 3);
    EXPECT_EQ(song.tempoMap[0].denominator, 4);
    EXPECT_EQ(song.tempoMap[0].third, 8);
    EXPECT_EQ(warnings.size(), 2u); // one controller, one system-exclusive event skipped
}

TEST(MidiImport, KeepsTheSongsTempoWhenAsked) {
    const Bytes file = twoTrackFile();
    songc::Song song;
    song.tempoMap.push_back({0, 371519, 4, 4, 8});
    songc::MidiImportOptions options;
    options.takeTempoMap = false;
    std::string error;
    ASSERT_TRUE(songc::importMidi(file.data(), file.size(), song, &error, nullptr, options));
    ASSERT_EQ(song.tempoMap.size(), 1u);
    EXPECT_EQ(song.tempoMap[0].microsPerQuarter, 371519u);
}

TEST(MidiImport, RefusesDamagedAndUnsupportedFiles) {
    const Bytes good = twoTrackFile();
    Bytes truncated(good.begin(), good.end() - 5);
    Bytes format2 = header(2, 0, 96);
    Bytes smpte = header(0, 0, 0xE728);
    Bytes noStatus = header(0, 1, 96);
    chunk(noStatus, "MTrk", {0x00, 0x3C, 0x40});
    Bytes longVlq = header(0, 1, 96);
    chunk(longVlq, "MTrk", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    Bytes notMidi = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    struct Case {
        const char* name;
        const Bytes* file;
        const char* what;
    } cases[] = {
        {"truncated", &truncated, "past the end"},
        {"format 2", &format2, "format 2"},
        {"SMPTE", &smpte, "SMPTE"},
        {"data without status", &noStatus, "without a status"},
        {"five-byte delta", &longVlq, "bad delta"},
        {"not MIDI", &notMidi, "MThd"},
    };
    for (const Case& c : cases) {
        songc::Song song;
        std::string error;
        EXPECT_FALSE(songc::importMidi(c.file->data(), c.file->size(), song, &error)) << c.name;
        EXPECT_NE(error.find(c.what), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.rfind("byte ", 0), 0u) << c.name << ": " << error;
        EXPECT_TRUE(song.channels[1].notes.empty()) << c.name; // nothing half-imported
    }
}

TEST(MidiImport, SourceTakesItsScoreFromAFileBesideIt) {
    char dir[] = "/tmp/songc_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    const Bytes midi = twoTrackFile();
    std::FILE* f = std::fopen((base + "/score.mid").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(midi.data(), 1, midi.size(), f);
    std::fclose(f);
    f = std::fopen((base + "/song.song").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Patches 0-6 so that the file's program changes 5 and 6 find theirs.
    std::fputs("ticks 96\nscore \"score.mid\"\n", f);
    for (int p = 0; p <= 6; ++p) std::fprintf(f, "patch %d p%d\nend\n", p, p);
    std::fclose(f);

    Bytes bytes;
    std::vector<std::string> messages;
    const bool ok = songc::compileSongFile(base + "/song.song", bytes, messages);
    std::remove((base + "/score.mid").c_str());
    std::remove((base + "/song.song").c_str());
    std::remove(dir);
    ASSERT_TRUE(ok) << (messages.empty() ? "" : messages[0]);
    // Header: 96 ticks, last event at tick 176, the file's tempo of 400000 us.
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 96);
    EXPECT_EQ(bytes[4], 176);
    EXPECT_EQ(bytes[12 + 3] | bytes[12 + 4] << 8 | bytes[12 + 5] << 16, 400000);
}

} // namespace
