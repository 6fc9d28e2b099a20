/*
 * Builds sixteen patches whose voice and channel bytes vary with the channel index, so
 * neighbouring channels differ in pan, waveforms, modes and effect types. It then writes the song
 * with SongWriter: a tempo, a program and controller per channel, and repeating two-note chords up
 * to the requested length. Last come the default global block, the packed patch block and one
 * text, and the result is the built byte image.
 */
#pragma once
// A song that keeps the whole synthesizer busy: two voices on each of the 16 channels
// (all 32 voices), every voice and channel effect unit active, speech on channel 15,
// the global reverb, delay, filters and compressor on. Used by the benchmark and as a
// fuzzing seed.

#include <cstdint>
#include <vector>

#include "synth/songWriter.h"

namespace synth {

inline std::vector<std::uint8_t> makeBusySong(std::uint32_t seconds) {
    std::vector<PatchRecord> patches;
    for (int c = 0; c < 16; ++c) {
        PatchRecord p = basicPatch();
        std::uint8_t* v = p.voice;
        // Channels 0 to 15 get pan 20 up to 110 in steps of 6.
        v[0] = static_cast<std::uint8_t>(20 + 6 * c);                  // spread pan
        const std::uint8_t w1 = static_cast<std::uint8_t>(1 + c % 5);  // waveforms 1-5
        const std::uint8_t w2 = static_cast<std::uint8_t>(1 + (c + 2) % 4);
        const std::uint8_t osc1[6] = {w1, 0, 64, 64, 40, 90};
        const std::uint8_t osc2[6] = {w2, 0, 76, 70, 90, 60};
        const std::uint8_t osc3[6] = {3, static_cast<std::uint8_t>(c & 1), 52, 60, 64, 50};
        std::copy(osc1, osc1 + 6, v + 2);
        std::copy(osc2, osc2 + 6, v + 8);
        std::copy(osc3, osc3 + 6, v + 14);
        v[20] = static_cast<std::uint8_t>(1 + c % 5), v[21] = 96, v[22] = 40;
        v[23] = static_cast<std::uint8_t>(1 + (c + 1) % 5), v[24] = 80, v[25] = 30;
        // Channels 0, 3, 6, 9, 12 and 15 take value 2, the rest 1.
        v[26] = static_cast<std::uint8_t>(c % 3 == 0 ? 2 : 1);  // parallel or serial
        v[27] = 50;
        v[28] = static_cast<std::uint8_t>(1 + c % 9), v[29] = 36, v[30] = 100, v[31] = 60;
        const std::uint8_t env1[6] = {30, 50, 100, 62, 70, 120};
        std::copy(env1, env1 + 6, v + 32);
        const std::uint8_t env2[6] = {40, 60, 60, 64, 60, 128};
        std::copy(env2, env2 + 6, v + 38);
        const std::uint8_t lfo1[7] = {static_cast<std::uint8_t>(c % 5), 1, 0, 70, 0, 2, 40};
        const std::uint8_t lfo2[7] = {3, 0, 0, 50, 0, 0, 30};
        std::copy(lfo1, lfo1 + 7, v + 44);
        std::copy(lfo2, lfo2 + 7, v + 51);
        std::uint8_t* q = p.channel;
        q[0] = 90, q[1] = 60, q[2] = 40, q[3] = static_cast<std::uint8_t>(c & 1), q[4] = 40;
        q[5] = static_cast<std::uint8_t>(1 + (c + 3) % 9), q[6] = 34, q[7] = 110, q[8] = 64;
        const std::uint8_t chorus[7] = {80, 70, 20, 24, 60, 50, 96};
        std::copy(chorus, chorus + 7, q + 9);
        const std::uint8_t comp[9] = {
            static_cast<std::uint8_t>(1 + c % 2), static_cast<std::uint8_t>(c % 4 < 2), 0, 2, 80, 64, 20, 64, 60};
        std::copy(comp, comp + 9, q + 16);
        // Two voices per channel match the two-note chords written below.
        p.maxVoices = 2;
        p.routes = {{9, 80, 21}, {10, 72, 7}, {11, 70, 0}, {0, 80, 37}, {12, 70, 24}, {1, 90, 60}};
        patches.push_back(p);
    }
    SongWriter w;
    w.tempo(0, 371519);
    // Integer arithmetic: 10 seconds gives 441000 / 128 = 3445 ticks.
    const std::uint32_t ticks = seconds * 44100 / 128;
    for (int c = 0; c < 16; ++c) {
        // Channel c plays patch c, the c-th record of the patch block.
        w.program(c, 0, c);
        w.controller(c, 1, 0, 40);
        for (std::uint32_t t = 0; t < ticks; t += 64) {
            // A new chord every 64 ticks, cycling through four roots two semitones apart; channel
            // 3 at tick 128 gives 36 + 15 + 4 = 55, with the fifth 62. Roots stay within 36..77.
            const int root = 36 + (c * 5) % 36 + static_cast<int>((t / 64) % 4) * 2;
            w.note(c, t, root, 100);
            w.note(c, t, root + 7, 90);
            // Velocity 0 at t + 60 releases both notes 4 ticks before the next chord.
            w.note(c, t + 60, root, 0);
            w.note(c, t + 60, root + 7, 0);
        }
    }
    w.setGlobal(defaultGlobalBlock());
    w.setPatches(buildPatchBlock(patches));
    w.setTexts({"!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jUH_mpt !OW_vrx !DHAX_ !lEY_zIY !dAA_g"});
    return w.build();
}

}  // namespace synth
