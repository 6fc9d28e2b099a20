#include "synth/song.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "synth/engine.h"
#include "synth/player.h"
#include "synth/songWriter.h"

using namespace synth;

namespace {

std::vector<std::uint8_t> smallSong() {
    SongWriter w;
    w.tempo(0, 371519);
    w.program(0, 0, 0);
    w.note(0, 0, 60, 100);
    w.note(0, 1, 64, 100);
    w.note(0, 4, 60, 0);
    w.note(0, 4, 64, 0);
    w.controller(0, 7, 2, 100);
    w.setGlobal(defaultGlobalBlock());
    w.setPatches(buildPatchBlock({basicPatch()}));
    w.setTexts({"!DHAX_", "s"});
    return w.build();
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Records every dispatched stream with the frame at which it was dispatched.
struct Dispatch {
    std::uint64_t frame;
    std::vector<std::uint8_t> bytes;
};

std::vector<Dispatch> sequence(const SongDirectory& dir, std::uint32_t frames) {
    Sequencer seq(nullptr);
    seq.setSong(&dir);
    seq.rewind();
    seq.setSamplesToNextEvent(0);
    seq.running = 1;
    seq.silent = 0;
    std::vector<Dispatch> out;
    seq.setObserver([&](const std::uint8_t* s) {
        std::vector<std::uint8_t> bytes;
        while (*s != kMidiEnd) bytes.push_back(*s++);
        out.push_back({seq.framesPlayed(), bytes});
    });
    // Odd chunk sizes: dispatch frames must not depend on how the output asks.
    for (std::uint32_t done = 0; done < frames; done += 37) seq.render(nullptr, 37);
    return out;
}

}  // namespace

TEST(SongParser, ReadsTheDirectory) {
    const std::vector<std::uint8_t> bytes = smallSong();
    SongDirectory dir;
    std::string error;
    ASSERT_TRUE(parseSong(bytes.data(), bytes.size(), dir, &error)) << error;
    EXPECT_EQ(dir.ticksPerQuarter, 128u);
    EXPECT_EQ(dir.tickDivisor, 1280000u);
    EXPECT_EQ(dir.songLength, 4u);
    ASSERT_EQ(dir.tempoCount, 1u);
    EXPECT_EQ(dir.tempo(0), 371519u);
    EXPECT_EQ(dir.lists[0][kNoteList].count, 4u);
    EXPECT_EQ(dir.lists[0][kFirstControllerList + 6].count, 1u);
    EXPECT_EQ(dir.lists[1][kNoteList].count, 0u);
    EXPECT_EQ(dir.globalSize, 22u);
    EXPECT_EQ(dir.speechTextCount, 2);
    EXPECT_STREQ(dir.speechTexts[0], "!DHAX_");
    EXPECT_STREQ(dir.speechTexts[1], "s");
    EXPECT_STREQ(dir.speechTexts[2], " ");
}

TEST(SongParser, RefusesDamagedSongs) {
    const std::vector<std::uint8_t> good = smallSong();
    SongDirectory dir;
    std::string error;
    // Every truncation is refused with a reason, never read past.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(parseSong(cut.data(), cut.size(), dir, &error)) << n;
        EXPECT_FALSE(error.empty());
    }
    // Offsets of the size fields, found through a good parse.
    ASSERT_TRUE(parseSong(good.data(), good.size(), dir));
    const std::size_t globalAt = static_cast<std::size_t>(dir.globalBlock - good.data()) - 4;
    const std::size_t patchAt = static_cast<std::size_t>(dir.patchBlock - good.data()) - 4;
    const std::size_t speechAt = static_cast<std::size_t>(dir.speechBlock - good.data()) - 4;
    ASSERT_EQ(good[globalAt], 22);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        const char* message;
    } cases[] = {
        {"ticks per quarter 0", 0, 0, "ticks per quarter"},
        {"huge tempo map", 8, 0x20000000u, "tempo map"},
        {"global block too big", globalAt, 0x4001, "global block size"},
        {"global block negative", globalAt, 0xFFFFFFFFu, "-1"},
        {"patch block too big", patchAt, 0x100001, "patch block size"},
        {"speech text count above 256", speechAt + 4, 257, "texts"},
        {"speech text offset outside", speechAt + 8, 0x1000, "speech text 0"},
        {"patch offset outside", patchAt + 4, 0x7FFF, "patch 0"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        putU32(bad, c.at, c.value);
        EXPECT_FALSE(parseSong(bad.data(), bad.size(), dir, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // An unterminated last text is refused too.
    std::vector<std::uint8_t> open = good;
    open.back() = 's';
    EXPECT_FALSE(parseSong(open.data(), open.size(), dir, &error));
    // Bytes after the song's end cannot come from the writer: damage, refused.
    for (const std::size_t extra : {std::size_t(1), std::size_t(4096)}) {
        std::vector<std::uint8_t> longer = good;
        longer.resize(good.size() + extra, 0);
        EXPECT_FALSE(parseSong(longer.data(), longer.size(), dir, &error)) << extra;
        EXPECT_EQ(std::to_string(extra) + " bytes after the end of the song at byte " + std::to_string(good.size()),
                  error);
    }
}

TEST(SongParser, IgnoresSpeechBlocksOfSizeZeroOrTooLarge) {
    for (std::uint32_t size : {0u, 0x2000u}) {
        SongWriter w;
        w.note(0, 0, 60, 100);
        w.setPatches(buildPatchBlock({basicPatch()}));
        std::vector<std::uint8_t> bytes = w.build();
        bytes.resize(bytes.size() - 4);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        SongDirectory dir;
        std::string error;
        ASSERT_TRUE(parseSong(bytes.data(), bytes.size(), dir, &error)) << error;
        EXPECT_EQ(dir.speechTextCount, 0);
        EXPECT_STREQ(dir.speechTexts[0], " ");
        EXPECT_STREQ(dir.speechTexts[255], " ");
    }
    // A block too large to take is still part of the song when its bytes follow;
    // a byte more is not.
    SongWriter w;
    w.note(0, 0, 60, 100);
    w.setPatches(buildPatchBlock({basicPatch()}));
    std::vector<std::uint8_t> bytes = w.build();
    bytes.resize(bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(0x2000u >> (8 * i)));
    bytes.resize(bytes.size() + 0x2000, 'x');
    SongDirectory dir;
    std::string error;
    EXPECT_TRUE(parseSong(bytes.data(), bytes.size(), dir, &error)) << error;
    EXPECT_STREQ(dir.speechTexts[0], " ");
    bytes.push_back(0);
    EXPECT_FALSE(parseSong(bytes.data(), bytes.size(), dir, &error));
}

TEST(Sequencer, TicksBecomeFramesWithRunningStatus) {
    const std::vector<std::uint8_t> bytes = smallSong();
    SongDirectory dir;
    ASSERT_TRUE(parseSong(bytes.data(), bytes.size(), dir));
    const std::vector<Dispatch> d = sequence(dir, 1000);
    ASSERT_EQ(d.size(), 4u);
    // Tick 0: program change and the first note, each with its own status.
    EXPECT_EQ(d[0].frame, 0u);
    EXPECT_EQ(d[0].bytes, (std::vector<std::uint8_t>{0xC0, 0, 0x90, 60, 100}));
    // One tick later is 128 frames later, two ticks later 256, four ticks 512.
    EXPECT_EQ(d[1].frame, 128u);
    EXPECT_EQ(d[1].bytes, (std::vector<std::uint8_t>{0x90, 64, 100}));
    EXPECT_EQ(d[2].frame, 256u);
    EXPECT_EQ(d[2].bytes, (std::vector<std::uint8_t>{0xB0, 7, 100}));
    EXPECT_EQ(d[3].frame, 512u);
    // Two note offs at one tick share one status byte.
    EXPECT_EQ(d[3].bytes, (std::vector<std::uint8_t>{0x90, 60, 0, 64, 0}));
}

TEST(Sequencer, SameTickProgramChangesTakeConsecutiveSteps) {
    SongWriter w;
    w.tempo(3, 371519);  // from the first event on
    w.program(2, 3, 1);
    w.program(2, 3, 2);
    w.note(2, 3, 50, 90);
    w.note(2, 6, 50, 0);
    const std::vector<std::uint8_t> bytes = w.build();
    SongDirectory dir;
    ASSERT_TRUE(parseSong(bytes.data(), bytes.size(), dir));
    const std::vector<Dispatch> d = sequence(dir, 1000);
    ASSERT_EQ(d.size(), 3u);
    // The first event is at tick 3 and plays at once; no frames between the two steps.
    EXPECT_EQ(d[0].frame, 0u);
    EXPECT_EQ(d[0].bytes, (std::vector<std::uint8_t>{0xC2, 1, 0x92, 50, 90}));
    EXPECT_EQ(d[1].frame, 0u);
    EXPECT_EQ(d[1].bytes, (std::vector<std::uint8_t>{0xC2, 2}));
    EXPECT_EQ(d[2].frame, 384u);  // three ticks
}

TEST(Sequencer, TempoChangesAndSilentChannels) {
    SongWriter w;
    w.tempo(0, 371519);
    w.tempo(2, 185759);  // twice as fast from tick 2
    w.note(0, 0, 60, 100);
    w.note(0, 4, 60, 0);
    w.controller(1, 7, 1, 10);  // channel 1 has no notes: its lists are not in the file
    const std::vector<std::uint8_t> bytes = w.build();
    SongDirectory dir;
    ASSERT_TRUE(parseSong(bytes.data(), bytes.size(), dir));
    EXPECT_EQ(dir.lists[1][kFirstControllerList + 6].count, 0u);
    const std::vector<Dispatch> d = sequence(dir, 1000);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].frame, 256u);  // the tempo entry alone: an empty stream
    EXPECT_TRUE(d[1].bytes.empty());
    EXPECT_EQ(d[2].frame, 256u + 128u);
}

TEST(SongPlayer, PlaysThenKeepsRenderingTails) {
    const std::vector<std::uint8_t> bytes = smallSong();
    SongPlayer player;
    std::string error;
    ASSERT_TRUE(player.load(bytes.data(), bytes.size(), &error)) << error;
    std::vector<float> out(2 * 512);
    player.render(out.data(), 512);
    for (float v : out) ASSERT_EQ(v, 0.0f);  // loaded: silent until restart
    player.restart();
    player.render(out.data(), 511);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.engine().voice(0).gate, 1);
    player.render(out.data(), 1);  // frame 512: the note offs
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.engine().voice(0).gate, 0);  // velocity 0 is a note off
    player.render(out.data(), 512);
    double tail = 0;
    for (float v : out) tail += std::fabs(v);
    EXPECT_GT(tail, 0.0);  // release tails and reverb after the end
    player.stop();
    player.render(out.data(), 512);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    // A damaged song is refused and leaves the player silent.
    EXPECT_FALSE(player.load(bytes.data(), 10, &error));
    EXPECT_FALSE(player.loaded());
    player.restart();
    player.render(out.data(), 16);
    EXPECT_EQ(out[0], 0.0f);
}
