// The song compiler: a small source compiles to exactly the bytes of the song format,
// and mistakes in a source are reported at their file and line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/player.h"
#include "tools/songc/songSource.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void append(Bytes& b, std::initializer_list<int> values) {
    for (int v : values) b.push_back(uint8_t(v));
}

bool compile(const std::string& text, Bytes& out, std::vector<std::string>& messages) {
    songc::Song song;
    if (!songc::compileSongSource(text, "t.song", song, messages)) return false;
    std::string error;
    std::vector<std::string> warnings;
    if (!songc::encodeSong(song, out, &error, &warnings)) {
        messages.push_back(error);
        return false;
    }
    messages.insert(messages.end(), warnings.begin(), warnings.end());
    return true;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string all;
    for (const auto& m : messages) all += m + "\n";
    return all;
}

TEST(SongSource, SmallSongCompilesToExactBytes) {
    // Two placements of one pattern, written out of order, where the second begins on
    // the tick at which the first releases the same note: the release must come first.
    const std::string source = R"(# a small song
ticks 4
tempo 600000 3/4
text "ab"
global
  reverb.decay 42
  comp.release 61
end
patch 0 p
  volume 10
  voices 2
  route velocity +64 env1.level
end
pattern m step 1/4 velocity 100
  c4 . c4:90 .   # a quarter note is 4 ticks
end
at 2:3 ch 2 play m
at 1:2 ch 2 play m
at 1 ch 2 program p
at 1 ch 2 cc 7 100
)";
    Bytes out;
    std::vector<std::string> messages;
    ASSERT_TRUE(compile(source, out, messages)) << joined(messages);
    EXPECT_TRUE(messages.empty()) << joined(messages);

    Bytes want;
    put32(want, 4);                          // ticks per quarter
    put32(want, 36);                         // tick of the last event
    put32(want, 1);                          // one tempo entry
    append(want, {0, 0, 0});                 // its delta time, three planes
    put32(want, 600000);                     // microseconds per quarter
    append(want, {3, 4, 8});                 // time signature
    put32(want, 0);                          // channel 0: no notes
    put32(want, 0);                          // channel 1
    put32(want, 8);                          // channel 2: eight notes, planar
    append(want, {4, 8, 0, 8, 0, 8, 0, 8});  // delta times, low bytes
    append(want, {0, 0, 0, 0, 0, 0, 0, 0});
    append(want, {0, 0, 0, 0, 0, 0, 0, 0});
    append(want, {60, 0, 0, 0, 0, 0, 0, 0});               // note numbers, delta-coded
    append(want, {100, 156, 90, 166, 100, 156, 90, 166});  // velocities, delta-coded
    put32(want, 1);                                        // one program change
    append(want, {0, 0, 0, 0});
    put32(want, 0);  // no pitch bends
    for (int c = 1; c <= 6; ++c) put32(want, 0);
    put32(want, 1);  // controller 7
    append(want, {0, 0, 0, 100});
    for (int c = 3; c < 16; ++c) put32(want, 0);
    put32(want, 22);                                // global block: the bytes not named are neutral
    append(want, {42, 0,   0, 0,                    // reverb (input 0: none)
                  64, 0,   0, 0, 0, 0, 0,           // delay (mix 64: none)
                  0,  127,                          // master filters: full range
                  0,  0,   0, 0, 0, 0, 0, 0, 61});  // compressor (mode 0: off)
    put32(want, 4 + 84 + 2 + 3);                    // patch block: offset table, one record
    put32(want, 4);
    append(want, {64, 64,                              // pan, transpose
                  0,  0,  64, 64,  64, 0,              // oscillator 1
                  0,  0,  64, 64,  64, 0,              // oscillator 2
                  0,  0,  64, 64,  64, 0,              // oscillator 3
                  0,  0,  0,  0,   0,  0,   0, 64,     // filters, routing, balance
                  0,  0,  0,  0,                       // voice insert effect
                  0,  0,  0,  64,  0,  128,            // envelope 1
                  0,  0,  0,  64,  0,  128,            // envelope 2
                  0,  0,  0,  0,   0,  0,   0,         // LFO 1
                  0,  0,  0,  0,   0,  0,   0,         // LFO 2
                  0,                                   // phase reset
                  10, 0,  0,  0,   0,                  // volume, sends, order, bass boost
                  0,  0,  0,  0,                       // channel insert effect
                  64, 0,  0,  0,   0,  0,   0,         // chorus
                  0,  0,  0,  0,   0,  0,   0, 0,  0,  // compressor
                  2,  1,  0,  128, 37});               // voices, one route: velocity -> env1.level
    put32(want, 11);                                   // speech block
    put32(want, 1);
    put32(want, 8);
    append(want, {'a', 'b', 0});
    EXPECT_EQ(out, want);
}

TEST(SongSource, PositionsChordsRampsAndTransposition) {
    const std::string source = R"(ticks 128
tempo 371519 4/4
patch 0 p
end
pattern ch step 1/2
  c4+e4:80 -
end
at 1 ch 0 program 0
at 2 ch 0 play ch^2*2 transpose -12 velocity 50
at 93.6s ch 0 cc 1 5
at 1 ch 0 ramp 2 0 10 1:2 every 1/16
)";
    songc::Song song;
    std::vector<std::string> messages;
    ASSERT_TRUE(songc::compileSongSource(source, "t.song", song, messages)) << joined(messages);
    const auto& notes = song.channels[0].notes;
    ASSERT_EQ(notes.size(), 8u);
    // Bar 2 starts at tick 512; c4+e4 up a tone and down an octave, velocity halved.
    EXPECT_EQ(notes[0].tick, 512u);
    EXPECT_EQ(notes[0].note, 50);
    EXPECT_EQ(notes[0].velocity, 40);
    EXPECT_EQ(notes[1].note, 54);
    EXPECT_EQ(notes[2].tick, 768u);  // '-' releases both
    EXPECT_EQ(notes[2].velocity, 0);
    EXPECT_EQ(notes[4].tick, 1024u);  // the repeat
    // 93.6 s at 371519 us per quarter and 128 ticks per quarter: tick 32248.15.
    ASSERT_EQ(song.channels[0].controllers[0].size(), 1u);
    EXPECT_EQ(song.channels[0].controllers[0][0].tick, 32248u);
    // A ramp from 0 to 10 over one quarter in sixteenths: 0, 3 (2.5 rounds away), 5, 8, 10.
    const auto& ramp = song.channels[0].controllers[1];
    ASSERT_EQ(ramp.size(), 5u);
    EXPECT_EQ(ramp[1].tick, 32u);
    EXPECT_EQ(ramp[4].tick, 128u);
    EXPECT_EQ(ramp[4].value, 10);
}

TEST(SongSource, ErrorsNameFileAndLine) {
    struct Case {
        const char* source;
        const char* where;
        const char* what;
    };
    const Case cases[] = {
        {"patch 0 p\n  osc9.wave 1\nend\n", "t.song:2: ", "unknown patch parameter"},
        {"patch 0 p\n  osc1.wave 300\nend\n", "t.song:2: ", "0-255"},
        {"\npattern a\n  c4 h4\nend\n", "t.song:3: ", "bad step 'h4'"},
        {"pattern a bars 1\n  c4 . . .\nend\n", "t.song:3: ", "not 1 bars"},
        {"at 1 ch 0 play nothing\n", "t.song:1: ", "unknown pattern"},
        {"\n\nat 1 ch 16 cc 1 0\n", "t.song:3: ", "unknown channel"},
        {"at 1 ch 0 program 3\n", "t.song:1: ", "no patch"},
        {"at 0 ch 0 cc 1 0\n", "t.song:1: ", "expected a position"},
        {"global\n  reverb.decay 1\n", "t.song:1: ", "not closed"},
        {"patch 0 p\n  route wind 64 pan\nend\n", "t.song:2: ", "unknown modulation source"},
        {"text \"abc\n", "t.song:1: ", "unterminated string"},
        {"pattern a step 1/3\n", "t.song:1: ", "not a whole number of ticks"},
        {"bogus 1\n", "t.song:1: ", "unknown command"},
        // Numbers out of range are errors of their line, never wrapped around.
        {"\npattern a\n  c357913941\nend\n", "t.song:3: ", "bad step 'c357913941'"},
        {"pattern a\n  c9223372036854775807\nend\n", "t.song:2: ", "bad step"},
        {"pattern a note c11\n", "t.song:1: ", "bad pattern option 'note c11'"},
        {"ticks 99999999999999999999\n", "t.song:1: ", "usage: ticks"},
        {"tempo 0\n", "t.song:1: ", "usage: tempo"},
        {"pattern a step 9223372036854775807/1\n", "t.song:1: ", "note length"},
        {"pattern a step 65537/4\n", "t.song:1: ", "out of range"},
        {"pattern a bars 4294967297\n", "t.song:1: ", "bad pattern option 'bars"},
        {"pattern a\n  c4\nend\nat 1 ch 0 play a transpose 4294967296\n", "t.song:4: ", "bad 'transpose' value"},
        {"pattern a\n  c4\nend\nat 1 ch 0 play a^4294967296\n", "t.song:4: ", "bad suffix"},
    };
    for (const Case& c : cases) {
        songc::Song song;
        std::vector<std::string> messages;
        EXPECT_FALSE(songc::compileSongSource(c.source, "t.song", song, messages)) << c.source;
        const std::string all = joined(messages);
        EXPECT_EQ(all.rfind(c.where, 0), 0u) << c.source << "gave: " << all;
        EXPECT_NE(all.find(c.what), std::string::npos) << c.source << "gave: " << all;
    }

    // A pattern of 2^25-tick steps reaches the last tick a song holds after 128.
    std::string longPattern = "pattern a step 65536/1\n  c4";
    for (int i = 0; i < 130; ++i) longPattern += " .";
    longPattern += "\nend\n";
    songc::Song song;
    std::vector<std::string> messages;
    EXPECT_FALSE(songc::compileSongSource(longPattern, "t.song", song, messages));
    EXPECT_EQ(0u, joined(messages).find("t.song:2: pattern 'a' runs past the end of time")) << joined(messages);
}

TEST(SongSource, ControllersOnAChannelWithoutNotesAreReported) {
    // The format stores no lists for a channel without notes; the author is told.
    const std::string source = "patch 0 p\nend\nat 1 ch 5 program 0\nat 1 ch 5 cc 7 90\n";
    Bytes out;
    std::vector<std::string> messages;
    ASSERT_TRUE(compile(source, out, messages));
    EXPECT_NE(joined(messages).find("channel 5"), std::string::npos) << joined(messages);
}

TEST(SongSource, EncoderRefusesWhatThePlayerCannotTake) {
    songc::Song song;
    song.patches.resize(2);
    song.patches[1].defined = true;  // program 0 has no patch
    std::string error;
    Bytes out;
    EXPECT_FALSE(songc::encodeSong(song, out, &error));
    EXPECT_NE(error.find("program 0"), std::string::npos);

    songc::Song far;
    far.channels[0].notes = {{0, 60, 100}, {0x1000000, 60, 0}};  // a 24-bit delta overflows
    EXPECT_FALSE(songc::encodeSong(far, out, &error));
    EXPECT_NE(error.find("24-bit"), std::string::npos);

    songc::Song talkative;
    talkative.texts.assign(1, std::string(9000, 'a'));  // the player ignores blocks >= 8192
    EXPECT_FALSE(songc::encodeSong(talkative, out, &error));
}

}  // namespace

TEST(SongSource, MissingGlobalBlockPlaysEveryEffectNeutral) {
    // One note, no global block: full range and no effects, so the note sounds at the
    // level its patch gives (a master low-pass of 0 would leave a thousandth of it).
    const std::string source = R"(ticks 128
tempo 500000 4/4
patch 0 p
  osc1.wave 3
  osc1.level 100
  env1.attack 0
  env1.sustain 128
  volume 128
end
pattern n step 1/4
  c4 .
end
at 1 ch 0 program p
at 1 ch 0 play n
)";
    Bytes bytes;
    std::vector<std::string> messages;
    ASSERT_TRUE(compile(source, bytes, messages)) << joined(messages);
    synth::SongPlayer player;
    std::string error;
    ASSERT_TRUE(player.load(bytes.data(), bytes.size(), &error)) << error;
    const synth::SongDirectory& dir = player.song();
    ASSERT_EQ(dir.globalSize, 22u);
    const std::vector<uint8_t> neutral = songc::neutralGlobalBlock();
    EXPECT_EQ(Bytes(dir.globalBlock, dir.globalBlock + 22), neutral);
    EXPECT_EQ(neutral[12], 127);  // master low-pass: skipped
    EXPECT_EQ(neutral[4], 64);    // global delay: no wet signal
    EXPECT_EQ(neutral[3], 0);     // reverb input
    EXPECT_EQ(neutral[13], 0);    // master compressor off

    player.restart();
    std::vector<float> out(2 * 22050);
    player.render(out.data(), 22050);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    // Sine level 100/128 through channel volume 0.6: about 0.33 after the pan law.
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 0.6f);
}
