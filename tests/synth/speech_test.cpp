#include "synth/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synth/engine.h"
#include "synth/songWriter.h"

using namespace synth;

namespace {

Speech speaking(const std::vector<const char*>& texts) {
    Speech s;
    s.startUp(kSampleRate);
    s.setTexts(texts.data(), static_cast<int>(texts.size()));
    return s;
}

}  // namespace

TEST(SpeechTables, GivenRowsAndValidFrames) {
    const SpeechFrame* f = speechFrameTable();
    const float ax[19] = {490, 60, 1480, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 64, 47, 40, -16, -1, 4, 2};
    const float pause[19] = {490, 60, 1480, 90, 2500, 150, 270, 0, 0, 0, -19, -16, -16, -16, -16, -16, -1, 5, 31};
    const float m[19] = {480, 40, 1000, 170, 2200, 120, 360, 62, 0, 0, -19, 40, 44, 47, -16, 56, -1, 8, 11};
    const float s[19] = {400, 200, 1720, 90, 2620, 220, 270, 0, 32, 60, -19, -16, 42, 42, 54, 50, 45, 12, 18};
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(f[0][i], ax[i]);
        EXPECT_EQ(f[18][i], pause[i]);
        EXPECT_EQ(f[36][i], m[i]);
        EXPECT_EQ(f[54][i], s[i]);
    }
    for (int p = 0; p < kPhonemeCount; ++p)
        for (std::uint8_t frame : phonemeTable()[p].frames)
            EXPECT_TRUE(frame == 255 || frame < kSpeechFrameCount) << phonemeTable()[p].name;
    for (int i = 0; i < kSpeechFrameCount; ++i) {
        EXPECT_GE(f[i][17], 1.0f) << i;    // every frame lasts
        EXPECT_GE(f[i][18], 1.0f) << i;    // dominances divide
        EXPECT_LT(f[i][0], f[i][2]) << i;  // F1 below F2 below F3
        EXPECT_LT(f[i][2], f[i][4]) << i;
    }
}

TEST(SpeechWalker, PhonemesMultipliersAndPauses) {
    struct Case {
        const char* text;
        std::vector<int> frames;
    } cases[] = {
        {"th", {57}},  // "th" is matched before "t"
        {"t h", {56, 58, 59, 18, 24}},
        {"DH", {12, 51, 13}},  // case does not matter
        {"", {18}},            // the empty text plays the pause over and over
        {"%", {18}},           // an unknown character is a pause
    };
    for (const Case& c : cases) {
        Speech s = speaking({c.text});
        std::vector<int> seen;
        for (int i = 0; i < 400 && seen.size() < c.frames.size(); ++i) {
            s.controlTick();
            if (seen.empty() || s.currentFrame() != seen.back()) seen.push_back(s.currentFrame());
        }
        EXPECT_EQ(seen, c.frames) << c.text;
    }
    // A multiplier scales the frame's duration: 4 x 7 units of 3 blocks.
    Speech s = speaking({"4ahs"});
    s.controlTick();
    EXPECT_EQ(s.currentFrame(), 60);
    EXPECT_EQ(s.frameCounter(), 4 * 7 - 1);
    int blocks = 1;
    while (s.currentFrame() == 60 && blocks < 1000) {
        s.controlTick();
        ++blocks;
    }
    EXPECT_EQ(blocks, 4 * 7 * 3 + 1);
}

TEST(SpeechWalker, WaitsForNotesAndFollowsControllers) {
    Speech s = speaking({"!ax_s", "m"});
    s.controlTick();
    EXPECT_TRUE(s.waitingForNoteOn());
    const float* before = s.targetCoefficients();
    const float held = before[3];
    for (int i = 0; i < 50; ++i) s.controlTick();
    EXPECT_EQ(s.currentFrame(), kPauseFrame);  // halted
    EXPECT_EQ(s.targetCoefficients()[3], held);
    s.noteOn();
    s.controlTick();
    EXPECT_EQ(s.currentFrame(), 0);
    for (int i = 0; i < 100 && !s.waitingForNoteOff(); ++i) s.controlTick();
    EXPECT_TRUE(s.waitingForNoteOff());
    s.noteOff();
    s.controlTick();
    EXPECT_EQ(s.currentFrame(), 54);
    // Controller 4 from 63 on sets the rate and leaves the text where it is.
    const char* cursor = s.cursor();
    s.controller(4, 70);
    EXPECT_EQ(s.rate(), 7);
    EXPECT_EQ(s.cursor(), cursor);
    s.controller(4, 63);  // a rate of 0 would make frames infinitely short: 1 instead
    EXPECT_EQ(s.rate(), 1);
    s.controller(4, 70);
    // Below 63 it selects a text and restarts from it, keeping the rate.
    s.controller(4, 1);
    s.controlTick();
    EXPECT_EQ(s.currentFrame(), 36);
    EXPECT_EQ(s.rate(), 7);
    s.controller(4, 40);  // no such text: the empty one
    s.controlTick();
    EXPECT_EQ(s.currentFrame(), kPauseFrame);
    s.controller(5, 192);
    EXPECT_FLOAT_EQ(s.frequencyScale(), 2.0f);
}

// Channel 15 turns its voices into speech: the output changes with the text and stays finite.
TEST(SpeechChannel, ShapesTheVoicesOfChannel15) {
    PatchRecord p = basicPatch();
    p.voice[2] = 2;  // pulse source
    p.voice[6] = 20;
    p.voice[32] = 0;  // instant attack
    std::vector<std::uint8_t> patches = buildPatchBlock({p});
    auto render = [&](const char* text) {
        SynthEngine e;
        e.initSynth(patches.data(), patches.size());
        const std::vector<std::uint8_t> global = defaultGlobalBlock();
        e.loadGlobalParameters(global.data(), global.size());
        const char* texts[1] = {text};
        e.setSpeechTexts(texts, 1);
        const std::uint8_t on[] = {0x9F, 48, 100, kMidiEnd};
        e.processMidi(on);
        std::vector<float> out(2 * 44100);
        e.renderSynth(out.data(), 44100);
        return out;
    };
    const std::vector<float> vowel = render("aa");
    const std::vector<float> hiss = render("s");
    double ev = 0, es = 0, diff = 0;
    for (std::size_t i = 0; i < vowel.size(); ++i) {
        ASSERT_TRUE(std::isfinite(vowel[i]) && std::isfinite(hiss[i]));
        ev += vowel[i] * vowel[i];
        es += hiss[i] * hiss[i];
        diff += std::fabs(vowel[i] - hiss[i]);
    }
    EXPECT_GT(ev, 1e-3);
    EXPECT_GT(es, 1e-5);
    EXPECT_GT(diff, 1.0);
}
