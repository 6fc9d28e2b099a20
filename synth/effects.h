#pragma once
// Effect units and the mix of the synthesizer: the insert effect (per voice and per
// channel), bass boost, chorus/delay, compressor, reverb, master filters, the
// `Channel` record that holds one channel's units, and the global effect chain.
// Parameters are floats 0..128; integer parameters are rounded to nearest.

#include <cmath>
#include <cstdint>
#include <vector>

#include "synth/units.h"

namespace synth {

// Arctangent for the saturation stage, within one ulp of std::atan over every
// input (infinities give ±π/2, NaN stays NaN). The saturation loop runs the same steps
// four lanes at a time (same bits); libm's scalar atan was a large share of a busy
// song's render time.
inline float arctangent(float x) {
    constexpr float kHalfPi = 1.57079632679489662f;
    constexpr float kQuarterPi = 0.785398163397448310f;
    constexpr float kTanThreeEighthsPi = 2.41421356237309505f;
    // Fold |x| to t in [-1/2, 1/2]: atan |x| = offset + atan t. The middle range starts
    // at 1/2 so that a - 1 is exact there.
    const float a = std::fabs(x);
    const bool large = a > kTanThreeEighthsPi;  // atan a = π/2 + atan(-1/a)
    const bool middle = a > 0.5f;               // atan a = π/4 + atan((a-1)/(a+1))
    const float num = large ? -1.0f : (middle ? a - 1.0f : a);
    const float den = large ? a : (middle ? a + 1.0f : 1.0f);
    const float offset = large ? kHalfPi : (middle ? kQuarterPi : 0.0f);
    // What the float constants above miss of π/2 and π/4, added with the small terms.
    const float offsetLow = large ? -4.37113901e-8f : (middle ? -2.18556950e-8f : 0.0f);
    const float t = num / den;
    const float z = t * t;
    // atan t = t + t·z·P(z); P fitted for the least relative error on [0, 1/2]
    // (about 5e-9, below float rounding).
    const float p =
        (((-5.132627637e-2f * z + 1.016004538e-1f) * z - 1.417502064e-1f) * z + 1.999422798e-1f) * z - 3.333323436e-1f;
    return std::copysign(offset + (t + (t * z * p + offsetLow)), x);
}

// Saturation, clipping, bit crushing, sample-rate reduction or a filter.
// Parameters: type, drive, a, b. Types 0 and 10 and above pass the signal through.
struct InsertEffect {
    std::int32_t type = 0;
    float outputGain = 0.0f;
    float bias = 0.0f;
    float drive = 1.0f;
    std::int32_t steps = 1;
    float crushScale = 0.0f;
    std::int32_t crushMask = 0;
    std::uint32_t holdStep = 0;
    bool holdEveryFrame = false;  // a step of a whole cycle: no reduction
    std::uint32_t holdCounter = 0;
    float held[2] = {0.0f, 0.0f};
    Filter filters[2];

    void reset();
    void setParameters(const float* p);
    bool isFilter() const { return type >= kInsertFirstFilter && type <= kInsertLastFilter; }
    void runMono(float* buffer, int count);
    // Interleaved stereo: `frames` frames of two floats.
    void runStereo(float* buffer, int frames);

private:
    template <int Channels>
    void runInterleaved(float* buffer, int frames);
};

// Low shelf (+0 .. +12 dB below 150 Hz), direct form I per side.
struct BassBoost {
    bool active = false;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};

    void setParameter(float v, int sampleRate = kSampleRate);
    void run(float* buffer, int frames);
    // Several active units on their own interleaved blocks of kBlockFrames frames, side
    // by side in vector lanes (each one's recursion is a long dependency chain).
    static void runMany(BassBoost* const* units, float* const* buffers, int count);
};

// Stereo chorus/delay with two modulated delay lines. Parameters: mix, feedback,
// delay left, delay right, rate, depth, stereo phase. A channel owns lines of 2048
// floats, the global delay lines of 32768.
class ChorusDelay {
public:
    explicit ChorusDelay(int lineLength = 2048);

    void clear();
    void setParameters(const float* p);
    // Replaces the frames of an interleaved buffer with the chorus output.
    void runInPlace(float* buffer, int frames);
    // Global delay: both lines read the mono `send`; the wet output is added to `mix`.
    void runSend(const float* send, float* mix, int frames);

    float wet() const { return wet_; }
    int delayLeft() const { return delayLeft_; }
    int delayRight() const { return delayRight_; }

private:
    template <bool Send>
    void run(const float* send, float* buffer, int frames);

    std::vector<float> left_, right_;
    std::uint32_t mask_;
    float delayScale_;
    float wet_ = 0.0f, dry_ = 1.0f, feedback_ = 0.0f;
    int delayLeft_ = 0, delayRight_ = 0;
    std::uint32_t lfoIncrement_ = 0;
    std::uint32_t depth_ = 0;
    std::uint32_t stereoOffset_ = 0;
    std::uint32_t lfoPhase_ = 0;
    std::uint32_t write_ = 0;
};

// Peak or RMS compressor with look-ahead. Parameters: mode, stereo, auto gain off,
// look-ahead, threshold, ratio, attack, makeup, release.
class Compressor {
public:
    // The look-ahead line holds `lineLength` frames (a power of two): enough for the
    // longest look-ahead the compressor's parameters can ask for, and no more, since the
    // lines of all channels are written every block.
    explicit Compressor(int lineLength = kLongLine);

    static constexpr int kLongLine = 16384;  // > 255 * 44.1 + 1: any global byte
    static constexpr int kShortLine = 8192;  // > 128 * 44.1 + 1: any channel parameter

    void reset();
    void setParameters(const float* p);
    void run(float* buffer, int frames);

    // The same work in two halves, so that an engine can run the gain stage of many
    // compressors side by side (it is one long dependency chain per side):
    // `prepare` measures the levels of up to kBlockFrames frames and delays the audio,
    // `runGains` moves the gains and writes the output. `prepare` is false when the
    // compressor is off and leaves the audio alone.
    bool prepare(const float* buffer, int frames);
    static void runGains(Compressor* const* compressors, float* const* buffers, int count, int frames);
    // prepare for several compressors that are on, on whole blocks: their level
    // detectors run side by side too.
    static void prepareMany(Compressor* const* compressors, const float* const* buffers, int count);
    bool isOn() const { return (mode_ & kCompressorOff) == 0; }

    std::int32_t modeWord() const { return mode_; }
    int lookAhead() const { return lookAhead_; }
    float gain(int side) const { return gain_[side]; }

private:
    template <bool PerSide, bool Rms>
    void measure(const float* buffer, int frames);
    void measureAlone(const float* buffer, int frames);
    template <bool Rms>
    static void measureMany(Compressor* const* compressors, const float* const* buffers, int count);
    // Levels to target gains, and the look-ahead line.
    void finish(const float* buffer, int frames);
    static constexpr int kMaxBatch = 32;
    static void runGainsScalar(Compressor& k, float* buffer, int frames);

    static constexpr int kRmsLength = 8192;

    std::int32_t mode_ = kCompressorOff | kCompressorRms;
    std::int32_t lastMode_ = -1;
    int lookAhead_ = 0;
    float threshold_ = 1.0f;
    float makeup_ = 1.0f;
    float ratio_ = 0.0f;
    float attack_ = 1.0f;
    float release_ = 1.0f;
    float peak_[2] = {0, 0};
    float rmsSum_[2] = {0, 0};
    float gain_[2] = {1, 1};
    std::uint32_t rmsIndex_ = 0;
    std::uint32_t delayIndex_ = 0;
    int delayLength_ = kLongLine;
    std::vector<float> rms_[2];
    std::vector<float> delay_;  // interleaved L, R
    // Between the halves: per frame and side the target gain, and the delayed audio
    // with the makeup gain applied.
    alignas(16) float target_[2 * kBlockFrames];
    alignas(16) float delayed_[2 * kBlockFrames];
};

// Four damped combs and two allpasses per side, fed by the mono reverb send.
// Parameters (global bytes 0-3): decay, damping, low cut, input level.
class Reverb {
public:
    Reverb();

    // Clears lines, indices and states; with `coefficients` also the parameters.
    void clear(bool coefficients);
    void setParameters(const float* p);
    void run(const float* send, float* mix, int frames);

    bool isSilent() const;  // every line and state exactly zero

private:
    struct Line {
        std::vector<float> data;
        std::uint32_t index = 0;
    };
    static const int kCombLengths[2][4];
    static const int kAllpassLengths[2][2];

    void runSide(int side, const float* send, float* mix, int frames);  // sample by sample
#if defined(__SSE2__)
    void runBothSides(const float* send, float* mix, int frames);  // the two sides as lanes
#endif

    Line combs_[2][4];
    Line allpasses_[2][2];
    float combState_[2][4] = {};
    float lowCut_[2] = {0, 0};
    float combGain_[4] = {0, 0, 0, 0};
    float allpassGain_[2] = {0, 0};
    float damping_ = 0.0f;
    float lowCutCoefficient_ = 0.0f;
    float inputGain_ = 0.0f;
};

// One-pole high-pass and low-pass on the main mix (global bytes 11 and 12).
struct MasterFilters {
    float k1 = 0.0f, k2 = 1.0f;
    float a[2] = {0, 0}, c[2] = {0, 0};

    void reset();
    void setParameters(float highPass, float lowPass);
    void run(float* buffer, int frames);
};

// One channel's effect units and gains (channel parameters 0-24).
struct Channel {
    float volume = 0.0f;
    float reverbSend = 0.0f;
    float delaySend = 0.0f;
    std::int32_t effectOrder = 0;
    BassBoost bassBoost;
    InsertEffect insert;
    ChorusDelay chorus{2048};
    Compressor compressor{Compressor::kShortLine};

    void reset();
    void setParameters(const float* q);
    // The channel chain on `buffer` (128 interleaved frames): compressor, bass boost,
    // insert effect and chorus in effect order, then the sends and the main mix.
    void run(float* buffer, float* reverbBus, float* delayBus, float* mainMix);

    // The same chain in stages, for an engine that runs each stage for all its
    // channels before the next: the dynamics (compressor, bass boost), then the insert
    // effect and chorus in effect order, then the sends and the main mix.
    void runDynamics(float* buffer);
    bool chorusFirst() const { return effectOrder != 0; }
    void mix(const float* buffer, float* reverbBus, float* delayBus, float* mainMix) const;

private:
    float applied_[25] = {};  // the channel parameters the units were last set from
    bool hasApplied_ = false;
};

constexpr int kGlobalParameterCount = 22;

// The global chain after all channels: reverb, global delay, master filters and
// master compressor, all on the main mix.
struct GlobalEffects {
    Reverb reverb;
    ChorusDelay delay{32768};
    MasterFilters masterFilters;
    Compressor compressor;

    void reset();
    // The first 22 bytes of the song's global block (missing bytes read as 0).
    void loadGlobalParameters(const std::uint8_t* block, std::size_t size);
    void run(const float* reverbBus, const float* delayBus, float* mainMix);
};

}  // namespace synth
