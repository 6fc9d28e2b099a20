// Import of Standard MIDI Files into the song's score.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "synth/song.h"
#include "tools/songc/midiImport.h"
#include "tools/songc/songSource.h"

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
    chunk(file, "MThd", {0, uint8_t(format), 0, uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)});
    return file;
}

// Format 1, 96 ticks per quarter: a tempo track and one track on channel 1.
Bytes twoTrackFile() {
    Bytes file = header(1, 2, 96);
    chunk(file, "MTrk",
          {0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,        // 400000 us per quarter
           0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
           0x00, 0xFF, 0x2F, 0x00});
    chunk(file, "MTrk", {0x00, 0xC1, 0x05,              // program 5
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
    song.ticksPerQuarter = 192;  // twice the file's division
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(songc::importMidi(file.data(), file.size(), song, &error, &warnings)) << error;

    const songc::ChannelScore& ch = song.channels[1];
    ASSERT_EQ(ch.notes.size(), 4u);
    const uint32_t ticks[] = {0, 0, 96, 96};
    const uint8_t notes[] = {60, 64, 60, 64};
    const uint8_t velocities[] = {100, 80, 0, 0};  // both kinds of note off become velocity 0
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ch.notes[i].tick, ticks[i]) << i;
        EXPECT_EQ(ch.notes[i].note, notes[i]) << i;
        EXPECT_EQ(ch.notes[i].velocity, velocities[i]) << i;
    }
    ASSERT_EQ(ch.programs.size(), 2u);
    EXPECT_EQ(ch.programs[0].value, 5);
    EXPECT_EQ(ch.programs[1].tick, 352u);  // (48 + 128) * 2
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
    EXPECT_EQ(warnings.size(), 2u);  // one controller, one system-exclusive event skipped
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
    // 0 us per quarter note: every note at 0 s, refused like a source's `tempo 0`.
    Bytes tempoZero = header(0, 1, 96);
    chunk(tempoZero, "MTrk",
          {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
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
        {"tempo 0", &tempoZero, "tempo of 0 microseconds per quarter note"},
    };
    for (const Case& c : cases) {
        songc::Song song;
        std::string error;
        EXPECT_FALSE(songc::importMidi(c.file->data(), c.file->size(), song, &error)) << c.name;
        EXPECT_NE(error.find(c.what), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.rfind("byte ", 0), 0u) << c.name << ": " << error;
        EXPECT_TRUE(song.channels[1].notes.empty()) << c.name;  // nothing half-imported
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

// A source beside a MIDI file in a fresh directory, compiled; the files are removed.
struct Compiled {
    bool ok = false;
    songc::Song song;
    std::vector<std::string> messages;
    Bytes bytes;
};
Compiled compileWithScore(const std::string& source, const Bytes& midi) {
    char dir[] = "/tmp/songc_test_XXXXXX";
    Compiled c;
    if (!mkdtemp(dir)) return c;
    const std::string base = dir;
    std::FILE* f = std::fopen((base + "/score.mid").c_str(), "wb");
    if (f) {
        std::fwrite(midi.data(), 1, midi.size(), f);
        std::fclose(f);
    }
    songc::SourceOptions options;
    options.baseDirectory = base;
    c.ok = songc::compileSongSource(source, "t.song", c.song, c.messages, options);
    std::string error;
    if (c.ok) c.ok = songc::encodeSong(c.song, c.bytes, &error);
    if (!error.empty()) c.messages.push_back(error);
    std::remove((base + "/score.mid").c_str());
    std::remove(dir);
    return c;
}

// Frame of every note-on of a song, by channel, as the player dispatches them.
std::map<int, std::vector<uint64_t>> noteOnFrames(const Bytes& bytes) {
    std::map<int, std::vector<uint64_t>> frames;
    synth::SongDirectory dir;
    if (!synth::parseSong(bytes.data(), bytes.size(), dir)) return frames;
    synth::Sequencer seq(nullptr);
    seq.setSong(&dir);
    seq.rewind();
    seq.setSamplesToNextEvent(0);
    seq.running = 1;
    seq.silent = 0;
    seq.setObserver([&](const uint8_t* m) {
        uint8_t status = 0;
        while (*m != 0xFD) {
            if (*m & 0x80) status = *m++;
            const int kind = status >> 4;
            if (kind == 0x9) {
                if (m[1] != 0) frames[status & 15].push_back(seq.framesPlayed());
                m += 2;
            } else if (kind == 0xC) {
                m += 1;
            } else {
                m += 2;
            }
        }
    });
    while (seq.running) seq.render(nullptr, 1u << 16);
    return frames;
}

TEST(MidiImport, TempoChangeHalfWayLandsAtTheRightSecond) {
    // 120 ticks per quarter: 120 bpm for eight beats (4 s), then 60 bpm; notes at the
    // start, at the change and four beats after it (4 s later). The source's own tempo
    // line gives way to the file's map.
    Bytes file = header(1, 2, 120);
    chunk(file, "MTrk", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000 us per quarter
                         0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
                         0x87, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // tick 960: 1000000 us
                         0x00, 0xFF, 0x2F, 0x00});
    chunk(file, "MTrk", {0x00, 0x90, 0x3C, 0x64, 0x78, 0x80, 0x3C, 0x40,        // 0-120: note 60
                         0x86, 0x48, 0x90, 0x3E, 0x64, 0x78, 0x80, 0x3E, 0x40,  // 960-1080: note 62
                         0x83, 0x00, 0x90, 0x40, 0x64, 0x78, 0x80, 0x40, 0x40,  // 1464-1584: note 64
                         0x00, 0xFF, 0x2F, 0x00});
    const Compiled c = compileWithScore("tempo 371519 4/4\nscore \"score.mid\"\npatch 0 p\nend\n", file);
    ASSERT_TRUE(c.ok) << (c.messages.empty() ? "" : c.messages.back());
    EXPECT_EQ(c.song.ticksPerQuarter, 120u);  // the file's resolution: no time is rounded
    ASSERT_EQ(c.song.tempoMap.size(), 2u);
    EXPECT_EQ(c.song.tempoMap[0].numerator, 3);
    EXPECT_EQ(c.song.tempoMap[1].microsPerQuarter, 1000000u);
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_NE(c.messages[0].find("t.song:2: warning: the score's tempo map replaces"), std::string::npos)
        << c.messages[0];

    const auto frames = noteOnFrames(c.bytes);
    ASSERT_EQ(frames.count(0), 1u);
    ASSERT_EQ(frames.at(0).size(), 3u);
    EXPECT_EQ(frames.at(0)[0], 0u);
    EXPECT_NEAR(double(frames.at(0)[1]), 4.0 * 44100, 2.0);
    EXPECT_NEAR(double(frames.at(0)[2]), (4.0 + 504.0 / 120.0) * 44100, 2.0);
}

TEST(MidiImport, ProgramsMapOntoPatchesAndTheOthersPlayTheFallback) {
    // Channel 0 selects program 48, channel 1 program 11 twice, channel 2 none.
    Bytes file = header(0, 1, 96);
    chunk(file, "MTrk", {0x00, 0xC0, 0x30, 0x00, 0x90, 0x3C, 0x64,  // ch 0: program 48, note
                         0x00, 0xC1, 0x0B, 0x00, 0x91, 0x3C, 0x64,  // ch 1: program 11, note
                         0x00, 0x92, 0x3C, 0x64,                    // ch 2: a note, no program
                         0x60, 0xC1, 0x0B, 0x00, 0x91, 0x3E, 0x64,  // ch 1: program 11 again
                         0x60, 0x80, 0x3C, 0x00, 0x00, 0x81, 0x3C, 0x00, 0x00, 0x81,
                         0x3E, 0x00, 0x00, 0x82, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    const std::string patches = "score \"score.mid\"\npatch 0 pad\nend\npatch 1 strings\nend\npatch 2 lead\nend\n";
    auto programs = [](const songc::Song& song, int channel) {
        std::vector<int> values;
        for (const auto& e : song.channels[size_t(channel)].programs) values.push_back(e.value);
        return values;
    };

    const Compiled mapped = compileWithScore(patches + "map 48 strings\n", file);
    ASSERT_TRUE(mapped.ok) << (mapped.messages.empty() ? "" : mapped.messages[0]);
    EXPECT_EQ(programs(mapped.song, 0), std::vector<int>{1});       // map takes effect
    EXPECT_EQ(programs(mapped.song, 1), (std::vector<int>{0, 0}));  // the fallback: the lowest patch
    EXPECT_EQ(programs(mapped.song, 2), std::vector<int>{0});       // program 0, said at tick 0
    ASSERT_EQ(mapped.messages.size(), 1u);                          // one warning for program 11
    EXPECT_EQ(mapped.messages[0].rfind("t.song:1: warning: ", 0), 0u) << mapped.messages[0];
    EXPECT_NE(mapped.messages[0].find("program 11 has no patch; it plays patch 0 'pad'"), std::string::npos)
        << mapped.messages[0];

    const Compiled stated = compileWithScore(patches + "map 48 strings\nmap other lead\nmap 0 strings\n", file);
    ASSERT_TRUE(stated.ok) << (stated.messages.empty() ? "" : stated.messages[0]);
    EXPECT_EQ(programs(stated.song, 1), (std::vector<int>{2, 2}));
    EXPECT_EQ(programs(stated.song, 2), std::vector<int>{1});
    ASSERT_EQ(stated.messages.size(), 1u);
    EXPECT_NE(stated.messages[0].find("program 11 has no patch; it plays patch 2 'lead'"), std::string::npos)
        << stated.messages[0];

    const Compiled unknown = compileWithScore(patches + "map 48 horns\n", file);
    EXPECT_FALSE(unknown.ok);
    ASSERT_FALSE(unknown.messages.empty());
    EXPECT_EQ(unknown.messages[0], "t.song:8: unknown patch 'horns' (define patches before mapping onto them)");
}

// General MIDI drums: channel 10 (9 counted from 0) holds instruments by note number.
TEST(MidiImport, DrumNotesPlayTheirMappedPatchesOnChannelsOfTheirOwn) {
    Bytes file = header(0, 1, 96);
    chunk(file, "MTrk",
          {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64,  // ch 0: a melody note
           0x00, 0xC9, 0x19,                          // ch 9: a drum kit (dropped)
           0x00, 0xB9, 0x07, 0x50,                    // ch 9: volume 80 (kept for each drum)
           0x00, 0x99, 0x24, 0x70,                    // kick (36), snare (38), closed hat (42)
           0x00, 0x26, 0x60, 0x00, 0x2A, 0x50,        //   at once, by running status
           0x30, 0x89, 0x24, 0x00, 0x00, 0x26, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x99,
           0x2A, 0x50, 0x00, 0x31, 0x7F,                                      // another hat, a crash (49)
           0x30, 0x89, 0x2A, 0x00, 0x00, 0x31, 0x00, 0x00, 0x9C, 0x24, 0x64,  // ch 12 marked as drums below
           0x30, 0x8C, 0x24, 0x00, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    const std::string patches =
        "score \"score.mid\"\npatch 0 pad\nend\npatch 1 kick\nend\npatch 2 snare\nend\n"
        "patch 3 hat\nend\n";
    const Compiled c = compileWithScore(patches + "drum 36 kick c2\ndrum 38 snare\ndrum 42 hat 70\ndrums 9 12\n", file);
    ASSERT_TRUE(c.ok) << (c.messages.empty() ? "" : c.messages.back());
    struct Expected {
        int channel, patch, pitch;
        std::vector<int> velocities;
    } expected[] = {
        {9, 1, 36, {0x70, 0, 0x64, 0}},   // the kick takes the drum channel itself, pitch c2
        {14, 2, 60, {0x60, 0}},           // the next patch the highest free channel, at c4
        {13, 3, 70, {0x50, 0, 0x50, 0}},  // closed hat, at its own pitch
    };
    for (const Expected& e : expected) {
        const auto& ch = c.song.channels[size_t(e.channel)];
        ASSERT_EQ(ch.programs.size(), 1u) << e.channel;
        EXPECT_EQ(ch.programs[0].value, e.patch) << e.channel;
        std::vector<int> velocities;
        for (const auto& n : ch.notes) {
            EXPECT_EQ(n.note, e.pitch) << e.channel;
            velocities.push_back(n.velocity);
        }
        EXPECT_EQ(velocities, e.velocities) << e.channel;
        ASSERT_EQ(ch.controllers[6].size(), 1u) << e.channel;
        EXPECT_EQ(ch.controllers[6][0].value, 0x50) << e.channel;
    }
    EXPECT_TRUE(c.song.channels[12].notes.empty());  // its kick went to the kick's channel
    EXPECT_EQ(c.song.channels[0].notes.size(), 2u);  // the melody as it was
    // The crash has no map: one warning for note 49, its two events left out.
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_NE(c.messages[0].find("warning: "), std::string::npos) << c.messages[0];
    EXPECT_NE(c.messages[0].find("drum note 49 has no drum map; its 2 note events are left out"), std::string::npos)
        << c.messages[0];

    // Without any drum map every drum note is left out, never played as a pitch.
    const Compiled none = compileWithScore(patches, file);
    ASSERT_TRUE(none.ok);
    for (int ch = 1; ch < 16; ++ch)  // channel 12 is no drum channel here: it plays program 0
        EXPECT_EQ(none.song.channels[size_t(ch)].notes.empty(), ch != 12) << ch;
    EXPECT_EQ(none.messages.size(), 4u);  // notes 36, 38, 42, 49

    // "drums none": channel 9 plays as pitched notes of its program's patch again.
    const Compiled melodic = compileWithScore(patches + "drums none\nmap 25 pad\n", file);
    ASSERT_TRUE(melodic.ok);
    EXPECT_EQ(melodic.song.channels[9].notes.size(), 10u);

    const Compiled bad = compileWithScore(patches + "drum 36 bells\ndrum 300 kick\ndrums 16\n", file);
    EXPECT_FALSE(bad.ok);
    ASSERT_GE(bad.messages.size(), 3u);
    EXPECT_EQ(bad.messages[0], "t.song:10: unknown patch 'bells' (define patches before mapping onto them)");
    EXPECT_EQ(bad.messages[1], "t.song:11: usage: drum NOTE(0-127) PATCH [PITCH]");
    EXPECT_EQ(bad.messages[2], "t.song:12: usage: drums CHANNEL(0-15)... or drums none");
}

}  // namespace
