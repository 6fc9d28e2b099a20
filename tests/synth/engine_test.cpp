/*
 * Checks SynthEngine's voice allocation and stealing, note release, program changes, parameter
 * routes, envelope end, block splitting and clamping of parameter bytes, and PatchBank's checks on
 * malformed patch blocks. The fixture packs patch records, initialises the engine from them and
 * loads the default global block. MIDI goes in through a helper that appends the kMidiEnd
 * terminator. State is inspected through the engine's assignment, voice, controller and parameter
 * accessors, often after renderBlocks has advanced time.
 */
#include "synth/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/songWriter.h"

using namespace synth;

namespace {

// Program 0: up to 2 voices per channel; program 1: up to 8.
class EngineTest : public ::testing::Test {
protected:
    // Channels start on program 0, which is why tests that never send a program change get at most
    // two voices per channel.
    void SetUp() override {
        PatchRecord narrow = basicPatch();
        narrow.maxVoices = 2;
        PatchRecord wide = basicPatch();
        wide.maxVoices = 8;
        setPatches({narrow, wide});
    }
    void setPatches(const std::vector<PatchRecord>& patches) {
        block_ = buildPatchBlock(patches);
        engine_.initSynth(block_.data(), block_.size());
        const std::vector<std::uint8_t> global = defaultGlobalBlock();
        engine_.loadGlobalParameters(global.data(), global.size());
    }
    // Taken by value, so appending the terminator leaves the caller's list alone.
    void midi(std::vector<std::uint8_t> bytes) {
        bytes.push_back(kMidiEnd);
        engine_.processMidi(bytes.data());
    }
    // The audio is thrown away; this only advances the engine's state by whole blocks.
    void renderBlocks(int blocks) {
        std::vector<float> out(2 * kBlockFrames * blocks);
        engine_.renderSynth(out.data(), static_cast<std::uint32_t>(blocks * kBlockFrames));
    }
    // Voice indices in ascending order, which the exact vector comparisons rely on.
    std::vector<int> voicesOf(int channel) const {
        std::vector<int> v;
        for (int i = 0; i < kVoiceCount; ++i)
            if (engine_.assignment(i) == channel) v.push_back(i);
        return v;
    }

    std::vector<std::uint8_t> block_;
    SynthEngine engine_;
};

}  // namespace

// Voice 2 is reused even though free voices remain, because channel 0 is at its program's limit of
// two; then, with nothing released, voice 1 (note 60) is taken as the oldest.
TEST_F(EngineTest, ChannelAtItsMaximumStealsOnlyItsOwnVoices) {
    midi({0xC1, 1, 0x91, 40, 100});  // a voice on another channel first (voice 0)
    midi({0x90, 60, 100, 62, 100});  // channel 0 program 0: voices 1 and 2
    EXPECT_EQ(voicesOf(0), (std::vector<int>{1, 2}));
    midi({0x90, 62, 0});    // release the younger one
    midi({0x90, 64, 100});  // at maximum: the oldest released of channel 0
    EXPECT_EQ(voicesOf(0), (std::vector<int>{1, 2}));
    EXPECT_EQ(engine_.voice(2).note, 64);
    EXPECT_EQ(engine_.voice(1).note, 60);
    midi({0x90, 65, 100});  // none released: the oldest voice of channel 0
    EXPECT_EQ(engine_.voice(1).note, 65);
    // What was taken is counted: a release (62 on voice 2), then a held key (60).
    EXPECT_EQ(engine_.voiceStatistics().releasesCut, 1u);
    EXPECT_EQ(engine_.voiceStatistics().heldNotesStolen, 1u);
    EXPECT_EQ(engine_.assignment(0), 1);
    EXPECT_EQ(engine_.voice(0).note, 40);
}

// Four channels of eight voices fill every voice; channel c key k lands on voice 8(c-1)+k, so 41
// on channel 3 is voice 17 and 42 on channel 4 is voice 26. Channel 5 is below its own limit, so
// stealing looks engine-wide: released voices oldest first (17, then 26), then voice 0 as the
// oldest overall.
TEST_F(EngineTest, FullEngineTakesOldestReleasedThenOldestOfAll) {
    for (int c = 1; c <= 4; ++c) midi({static_cast<std::uint8_t>(0xC0 | c), 1});
    for (int c = 1; c <= 4; ++c)
        for (int k = 0; k < 8; ++k) midi({static_cast<std::uint8_t>(0x90 | c), static_cast<std::uint8_t>(40 + k), 100});
    for (int i = 0; i < kVoiceCount; ++i) ASSERT_NE(engine_.assignment(i), -1);
    midi({0x93, 41, 0});  // release a voice of channel 3 (voice 17)
    midi({0x94, 42, 0});  // and a younger one of channel 4 (voice 26)
    midi({0xC5, 1, 0x95, 70, 100});
    EXPECT_EQ(engine_.assignment(17), 5);
    EXPECT_EQ(engine_.voice(17).note, 70);
    midi({0x95, 71, 100});
    EXPECT_EQ(engine_.assignment(26), 5);
    midi({0x95, 72, 100});  // nothing released: voice 0 is the oldest of all
    EXPECT_EQ(engine_.assignment(0), 5);
}

// Two voices share note 60, and each release frees only the lowest-numbered voice still gated.
TEST_F(EngineTest, NoteOffReleasesOnlyTheLowestVoice) {
    midi({0xC0, 1, 0x90, 60, 100, 60, 90});
    ASSERT_EQ(voicesOf(0), (std::vector<int>{0, 1}));
    midi({0x90, 60, 0});
    EXPECT_EQ(engine_.voice(0).gate, 0);
    EXPECT_EQ(engine_.voice(1).gate, 1);
    midi({0x80, 60, 0});  // a note-off status works too
    EXPECT_EQ(engine_.voice(1).gate, 0);
}

// Repeating program 1 keeps the voice but zeroes controllers 1 and 6, while controller 7 keeps 90.
TEST_F(EngineTest, ProgramChangeStopsVoicesOnlyOnAChange) {
    midi({0xC0, 1, 0x90, 60, 100, 0xB0, 1, 50, 0xB0, 6, 20, 0xB0, 7, 90});
    midi({0xC0, 1});
    EXPECT_EQ(voicesOf(0).size(), 1u);
    EXPECT_EQ(engine_.controller(0, 1), 0);
    EXPECT_EQ(engine_.controller(0, 6), 0);
    EXPECT_EQ(engine_.controller(0, 7), 90);
    midi({0xC0, 0x80});  // masked to 0: a different program
    EXPECT_TRUE(voicesOf(0).empty());
    EXPECT_EQ(engine_.program(0), 0);
}

TEST_F(EngineTest, RoutesClampAfterEachStepSoOrderMatters) {
    // Pan (parameter 0) starts at 64; controller 1 = 100 adds +100 or -100.
    PatchRecord upThenDown = basicPatch();
    upThenDown.routes = {{1, 128, 0}, {1, 0, 0}};
    PatchRecord downThenUp = basicPatch();
    downThenUp.routes = {{1, 0, 0}, {1, 128, 0}};
    // Program change on channel 1 puts the two patches on separate voices: voice 0 on channel 0
    // and voice 1 on channel 1.
    setPatches({upThenDown, downThenUp});
    midi({0xC1, 1, 0xB0, 1, 100, 0xB1, 1, 100, 0x90, 60, 100, 0x91, 60, 100});
    renderBlocks(1);
    EXPECT_FLOAT_EQ(engine_.voiceParameter(0, 0), 28.0f);   // 164 -> 128, then 28
    EXPECT_FLOAT_EQ(engine_.voiceParameter(1, 0), 100.0f);  // -36 -> 0, then 100
    // Channel routes read controllers only; destination 59 is the channel volume.
    PatchRecord loud = basicPatch();
    loud.routes = {{2, 96, 59}, {0, 128, 59}};
    setPatches({loud});
    midi({0xB0, 2, 64, 0x90, 60, 100});
    renderBlocks(1);
    EXPECT_FLOAT_EQ(engine_.channelParameter(0, 0), 128.0f);  // 100 + 32, clamped
}

// With release 0, the voice stays assigned through the block in which its envelope ends and is
// freed only at the following render.
TEST_F(EngineTest, VoiceWhoseEnvelopeEndsStillRendersThatBlock) {
    PatchRecord p = basicPatch();
    p.voice[32] = 0;  // attack 0
    p.voice[36] = 0;  // release 0: level 0 at the first released block
    setPatches({p});
    midi({0x90, 60, 100});
    renderBlocks(3);
    midi({0x90, 60, 0});
    std::vector<float> out(2 * kBlockFrames);
    engine_.renderSynth(out.data(), kBlockFrames);  // envelope goes idle at this tick
    EXPECT_EQ(engine_.assignment(0), 0);
    double energy = 0;
    for (float v : out) energy += v * v;
    EXPECT_GT(energy, 0.0);                                // the fade to zero is heard
    EXPECT_NEAR(engine_.voice(0).amplitude, 0.0f, 1e-6f);  // ramped down within the block
    engine_.renderSynth(out.data(), kBlockFrames);
    EXPECT_EQ(engine_.assignment(0), -1);
}

// The pieces 1 + 127 + 300 + 5 + 567 add up to 1000 frames and cross block boundaries unevenly;
// the output must match the single render exactly, and the energy check keeps silence from
// passing.
TEST_F(EngineTest, RenderSplitsBlocksAcrossCallsExactly) {
    midi({0x90, 60, 100});
    SynthEngine other;
    other.initSynth(block_.data(), block_.size());
    const std::vector<std::uint8_t> global = defaultGlobalBlock();
    other.loadGlobalParameters(global.data(), global.size());
    const std::uint8_t on[] = {0x90, 60, 100, kMidiEnd};
    other.processMidi(on);
    std::vector<float> whole(2 * 1000), pieces(2 * 1000);
    engine_.renderSynth(whole.data(), 1000);
    std::uint32_t done = 0;
    for (std::uint32_t n : {1u, 127u, 300u, 5u, 567u}) {
        other.renderSynth(pieces.data() + 2 * done, n);
        done += n;
    }
    EXPECT_EQ(whole, pieces);
    double energy = 0;
    for (float v : whole) energy += v * v;
    EXPECT_GT(energy, 1.0);
}

// Every parameter byte is 255 except voice byte 58; 255 must read back as 128, and four blocks of
// audio must stay finite.
TEST_F(EngineTest, ParameterBytesAbove128CountAs128) {
    PatchRecord wild = basicPatch();
    for (std::uint8_t& b : wild.voice) b = 255;
    for (std::uint8_t& b : wild.channel) b = 255;
    wild.voice[58] = 0;
    setPatches({wild});
    midi({0x90, 60, 100});
    std::vector<float> out(2 * 4 * kBlockFrames);
    engine_.renderSynth(out.data(), 4 * kBlockFrames);
    EXPECT_EQ(engine_.voiceParameter(0, 0), 128.0f);
    EXPECT_EQ(engine_.channelParameter(0, 0), 128.0f);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

// validate reports errors through `error`; patch(2) on a two-record bank gives nullptr rather than
// reading past the end.
TEST(PatchBank, RefusesRecordsOutsideTheBlock) {
    std::vector<std::uint8_t> good = buildPatchBlock({basicPatch(), basicPatch()});
    std::string error;
    EXPECT_TRUE(PatchBank::validate(good.data(), good.size(), &error));
    PatchBank bank;
    bank.assign(good.data(), good.size());
    EXPECT_EQ(bank.count(), 2);
    EXPECT_EQ(bank.patch(2), nullptr);

    std::vector<std::uint8_t> shortRecord(good.begin(), good.end() - 1);
    EXPECT_FALSE(PatchBank::validate(shortRecord.data(), shortRecord.size(), &error));
    std::vector<std::uint8_t> intoTable = good;
    // Bytes 4..7 hold the second record's offset; rewriting it to point inside the table must be
    // refused.
    intoTable[4] = 2;  // second offset points into the table
    intoTable[5] = intoTable[6] = intoTable[7] = 0;
    EXPECT_FALSE(PatchBank::validate(intoTable.data(), intoTable.size(), &error));
    PatchRecord routes = basicPatch();
    routes.routes = {{0, 64, 0}};
    std::vector<std::uint8_t> cut = buildPatchBlock({routes});
    // Dropping the last byte cuts the route list short, and the error text must name routes.
    cut.pop_back();
    EXPECT_FALSE(PatchBank::validate(cut.data(), cut.size(), &error));
    EXPECT_NE(error.find("route"), std::string::npos);
}
