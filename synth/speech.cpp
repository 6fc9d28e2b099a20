/*
 * Speaks text with a formant voice: a walker reads optional durations and phoneme names from the
 * current text and steps each phoneme through up to four frames of the frame table. Frame
 * parameters are blended across each frame and turned into resonator coefficient targets. shape
 * filters an excitation buffer block by block, ramping coefficients from current_ toward target_,
 * through two parallel resonators, five chained ones, a bypass path, two high-pass stages and a
 * fixed output resonator. '!' and '_' in a text set wait flags that halt controlTick; controllers
 * 4 and 5 pick a text or rate and scale the formant frequencies.
 */
#include "synth/speech.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "synth/units.h"

namespace synth {

namespace {
constexpr float kPi = 3.14159265358979323846f;
// Slots after the seven resonators' three coefficients each (0..20): the four source gains.
constexpr int kVoicing = 21, kAspiration = 22, kFrication = 23, kBypass = 24;

// 70 dB maps to gain 1 and every 6 dB doubles it: 76 gives 2, 64 gives 0.5.
inline float decibelGain(float dB) { return exp2Float((dB - 70.0f) / 6.0f); }
}  // namespace

Speech::Speech() { startUp(kSampleRate); }

void Speech::startUp(int sampleRate) {
    twoPiOverRate_ = 2.0f * kPi / static_cast<float>(sampleRate);
    minusPiOverRate_ = -kPi / static_cast<float>(sampleRate);
    for (const char*& t : texts_) t = nullptr;
    reset();
    frequencyScale_ = 1.0f;
    rate_ = 3;
    textStart_ = cursor_ = "";
    previousExcitation_ = 0.0f;
    // The output resonator has a fixed linear gain of 2 rather than a dB amplitude.
    const float r = expFloat(minusPiOverRate_ * 4000.0f);
    const float c = -r * r;
    const float b = 2.0f * r * cosFloat(twoPiOverRate_ * 12000.0f);
    outputCoefficients_[0] = (1.0f - b - c) * 2.0f;
    outputCoefficients_[1] = b;
    outputCoefficients_[2] = c;
}

// Slots past count, or all slots when texts is null, become null; the walker restarts on the first
// text, or on an empty string if there is none.
void Speech::setTexts(const char* const* texts, int count) {
    for (int i = 0; i < kSpeechTextSlots; ++i) texts_[i] = (texts && i < count) ? texts[i] : nullptr;
    textStart_ = cursor_ = texts_[0] ? texts_[0] : "";
}

// Leaves texts, rate and frequency scale alone; current_ is copied from target_, so the first
// block after a reset does no ramping.
void Speech::reset() {
    for (int i = 0; i < kCoefficients; ++i) increment_[i] = 0.0f;
    for (auto& m : memory_) m[0] = m[1] = 0.0f;
    outputMemory_[0] = outputMemory_[1] = 0.0f;
    s1_ = s2_ = 0.0f;
    noiseLow_ = 0.0f;
    blockCounter_ = 0;
    frameCounter_ = 0;
    multiplier_ = 1;
    reciprocal_ = 1.0f;
    phoneme_ = kPausePhoneme;
    waitNoteOn_ = waitNoteOff_ = false;
    computeTargets(speechFrameTable()[kPauseFrame]);
    std::memcpy(current_, target_, sizeof current_);
    previousFrame_ = currentFrame_ = kPauseFrame;
    subFrame_ = 4;  // the next step reads the text
}

// Controller 4 below 63 restarts the walker on text slot `value`, and an unset slot gives an empty
// text; 63 and above set rate_, so 63 and 64 give 1 and 70 gives 7. For controller 5, 64 leaves
// formants unscaled: 0 gives about 0.71 and 127 about 1.41, taking effect at the next
// computeTargets.
void Speech::controller(int number, int value) {
    if (number == 4) {
        if (value < 63) {
            reset();
            const char* t = texts_[value];
            textStart_ = cursor_ = t ? t : "";
        } else {
            // A rate of 0 blocks per unit would make every frame infinitely short.
            rate_ = value > 63 ? value - 63 : 1;
        }
    } else if (number == 5) {
        frequencyScale_ = exp2Float(static_cast<float>(value - 64) / 128.0f);
    }
}

void Speech::resonator(float* out, float frequency, float bandwidth, float dB) const {
    // Pole radius from bandwidth, r = exp(-π·bw/rate); c = -r² and b = 2r·cos(2π·f/rate) put the
    // pole pair at f.
    const float r = expFloat(minusPiOverRate_ * bandwidth);
    const float c = -r * r;
    const float b = 2.0f * r * cosFloat(twoPiOverRate_ * frequency);
    // Since the DC gain of y = a·x + b·y1 + c·y2 is a / (1 - b - c), this factor makes the gain at
    // 0 Hz exactly decibelGain(dB).
    out[0] = (1.0f - b - c) * decibelGain(dB);
    out[1] = b;
    out[2] = c;
}

// Resonator 0 takes v[6] with a fixed 100 Hz bandwidth, 1..3 take frequency and bandwidth pairs
// from v[0..5], and 4..6 use fixed frequencies with 5 and 6 sharing level v[16]. frequencyScale_
// scales frequencies only, never bandwidths.
void Speech::computeTargets(const float* v) {
    const float s = frequencyScale_;
    resonator(target_ + 0, v[6] * s, 100.0f, v[15]);
    resonator(target_ + 3, v[0] * s, v[1], v[11]);
    resonator(target_ + 6, v[2] * s, v[3], v[12]);
    resonator(target_ + 9, v[4] * s, v[5], v[13]);
    resonator(target_ + 12, 3200.0f * s, 200.0f, v[14]);
    resonator(target_ + 15, 4000.0f * s, 500.0f, v[16]);
    resonator(target_ + 18, 6000.0f * s, 800.0f, v[16]);
    target_[kVoicing] = decibelGain(v[7]);
    target_[kAspiration] = decibelGain(v[8]);
    target_[kFrication] = decibelGain(v[9]);
    target_[kBypass] = decibelGain(v[10]);
}

// Length of the phoneme name at `text` (matched as the walker matches it), 0 for none.
static std::size_t phonemeNameLength(const char* text) {
    const Phoneme* table = phonemeTable();
    for (int i = 0; i < kPausePhoneme; ++i) {
        const char* name = table[i].name;
        std::size_t n = 0;
        while (name[n] && text[n] && std::tolower(static_cast<unsigned char>(text[n])) == name[n]) ++n;
        if (name[n] == 0) return n;
    }
    return 0;
}

// Follows the walker's grammar: '!', '_' and spaces stand alone, otherwise up to three digits then
// a space or phoneme name. "1234x" fails at 0 for four digits; "5!" fails at 0 for a duration with
// nothing after it.
bool checkSpeechText(const std::string& text, std::size_t* position, std::string* message) {
    auto fail = [&](std::size_t at, const std::string& why) {
        if (position) *position = at;
        if (message) *message = why;
        return false;
    };
    if (text.empty()) return fail(0, "the text is empty");
    if (text.find('\0') != std::string::npos) return fail(text.find('\0'), "a zero byte ends the text early");
    const char* c = text.c_str();
    std::size_t i = 0;
    while (i < text.size()) {
        if (c[i] == '!' || c[i] == '_' || c[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t digits = i;
        while (c[i] >= '0' && c[i] <= '9') ++i;
        if (i > digits && i - digits > 3) return fail(digits, "a duration of more than three digits");
        if (c[i] == 0 || c[i] == '!' || c[i] == '_') return fail(digits, "a duration with no phoneme after it");
        // A space after a duration is a one-character item; readItem consumes it as a pause.
        const std::size_t n = c[i] == ' ' ? 1 : phonemeNameLength(c + i);
        if (n == 0) {
            const unsigned char u = static_cast<unsigned char>(c[i]);
            const std::string shown =
                u >= 32 && u < 127 ? "'" + std::string(1, c[i]) + "'" : "byte " + std::to_string(u);
            return fail(i, shown + " starts no phoneme name");
        }
        i += n;
    }
    return true;
}

// Length in units is multiplier_ × column 17, rounded, at least 1, and each unit lasts rate_
// blocks. Example: multiplier 2 and duration 3.4 give 7 units; at rate 3 the frame spans 21 blocks
// and reciprocal_ is 1/21.
void Speech::loadFrame() {
    previousFrame_ = currentFrame_;
    currentFrame_ = phonemeTable()[phoneme_].frames[subFrame_];
    const float duration = speechFrameTable()[currentFrame_][17];
    int length = roundToInt(static_cast<float>(multiplier_) * duration);
    if (length < 1) length = 1;
    reciprocal_ = 1.0f / static_cast<float>(length * rate_);
    frameCounter_ = length - 1;
}

// Digits stop accumulating once the value reaches 1000 but are still consumed: "12345" gives 1234.
// No digits, or 0, gives 1.
void Speech::readItem() {
    int multiplier = 0;
    while (*cursor_ >= '0' && *cursor_ <= '9') {
        if (multiplier < 1000) multiplier = multiplier * 10 + (*cursor_ - '0');
        ++cursor_;
    }
    multiplier_ = multiplier == 0 ? 1 : multiplier;
    phoneme_ = kPausePhoneme;
    const Phoneme* table = phonemeTable();
    for (int i = 0; i < kPausePhoneme; ++i) {
        const char* name = table[i].name;
        std::size_t n = 0;
        while (name[n] && cursor_[n] && std::tolower(static_cast<unsigned char>(cursor_[n])) == name[n]) ++n;
        if (name[n] == 0) {
            phoneme_ = i;
            cursor_ += n;
            break;
        }
    }
    // An unmatched character, a space included, becomes a one-character pause, so the cursor
    // always moves forward.
    if (phoneme_ == kPausePhoneme && *cursor_) ++cursor_;  // consumed alone
    subFrame_ = 0;
    loadFrame();
}

// blockCounter_ counts blocks within a unit and frameCounter_ counts units left in the frame; when
// both run out, the next sub-frame loads, or after the fourth or at a 255 entry, the next text
// item.
void Speech::controlTick() {
    if (waitNoteOn_ || waitNoteOff_) return;
    if (blockCounter_ <= 0) {
        blockCounter_ = rate_;
        if (frameCounter_ > 0) {
            --frameCounter_;
        } else {
            ++subFrame_;
            if (subFrame_ < 4 && phonemeTable()[phoneme_].frames[subFrame_] != 255) {
                loadFrame();
            } else {
                const char c = *cursor_;
                if (c == 0) {
                    cursor_ = textStart_;
                    multiplier_ = 1;
                    // After the decrement below this leaves 0, so the first unit of the restarted
                    // text lasts one block.
                    blockCounter_ = 1;
                    phoneme_ = kPausePhoneme;
                    subFrame_ = 0;
                    const char first = *cursor_;
                    if (first == 0 || first == '!' || first == '_') {
                        loadFrame();
                    } else {
                        readItem();
                    }
                } else if (c == '!' || c == '_') {
                    (c == '!' ? waitNoteOn_ : waitNoteOff_) = true;
                    ++cursor_;
                    blockCounter_ = 0;
                    frameCounter_ = 0;
                    return;
                } else {
                    readItem();
                }
            }
        }
    }
    // Step through the frame: interpolate from the previous frame's values.
    --blockCounter_;
    // Runs from just under 1 at the frame's start down to 0 at its end: blocks left in the frame
    // times reciprocal_.
    const float x = static_cast<float>(frameCounter_ * rate_ + blockCounter_) * reciprocal_;
    const float* cur = speechFrameTable()[currentFrame_];
    const float* prev = speechFrameTable()[previousFrame_];
    const float dPrev = prev[18], dCur = cur[18];
    float t = 0.0f;
    // t = x^(dPrev/dCur) weights the previous frame: dPrev 2, dCur 4 and x 0.25 give t = 0.5. When
    // the two differ by more than 8, or x or dCur is 0, t stays 0 and the current frame is used
    // unblended.
    if (std::fabs(dPrev - dCur) <= 8.0f && x > 0.0f && dCur > 0.0f) t = powFloat(x, dPrev / dCur);
    float values[kSpeechFrameParameters];
    // Only the 17 sound parameters are blended; columns 17 and 18 serve timing and the exponent
    // above.
    for (int i = 0; i < 17; ++i) values[i] = cur[i] + (prev[i] - cur[i]) * t;
    computeTargets(values);
}

void Speech::shape(float* buffer) {
    // Each frame moves current_ by 1/128 of the gap to target_, reaching it after 128 frames.
    for (int i = 0; i < kCoefficients; ++i) increment_[i] = (target_[i] - current_[i]) / 128.0f;
    // The whole state in locals for the block: written through `this`, every value
    // would make a round trip through memory on each frame (the buffer might alias it).
    float c[kCoefficients], step[kCoefficients];
    for (int i = 0; i < kCoefficients; ++i) c[i] = current_[i], step[i] = increment_[i];
    float m[7][2];
    for (int k = 0; k < 7; ++k) m[k][0] = memory_[k][0], m[k][1] = memory_[k][1];
    std::uint32_t seed = noiseSeed_;
    float low = noiseLow_;
    float previous = previousExcitation_;
    float s1 = s1_, s2 = s2_;
    float out1 = outputMemory_[0], out2 = outputMemory_[1];
    const float o0 = outputCoefficients_[0], o1 = outputCoefficients_[1], o2 = outputCoefficients_[2];
    // White noise through a one-pole low-pass with feedback 0.75, scaled by 0.25 for a DC gain of
    // 1 (0.25 / (1 - 0.75)).
    auto noise = [&seed, &low]() {
        seed = nextNoiseSeed(seed);
        low = seedToWhiteNoise(seed) + 0.75f * low;
        return 0.25f * low;
    };
    // Resonator k, with its three coefficients from c and two samples of memory in m.
    auto run = [&c, &m](int k, float in) {
        const float y = c[3 * k] * in + c[3 * k + 1] * m[k][0] + c[3 * k + 2] * m[k][1];
        m[k][1] = m[k][0];
        m[k][0] = y;
        return y;
    };
    for (int f = 0; f < kBlockFrames; ++f) {
        for (int i = 0; i < kCoefficients; ++i) c[i] += step[i];
        // The left channel of the interleaved buffer is the voicing source; the result goes back
        // to both channels.
        const float x = buffer[2 * f];
        const float e = x * c[kVoicing] + noise() * c[kAspiration];
        float r = run(0, e) + run(1, e);
        // The frication source adds the excitation's first difference to the gated noise.
        const float fr = noise() * c[kFrication] + (e - previous);
        previous = e;
        // Each chained resonator takes fr, and subtracting the running total makes neighbouring
        // stages alternate in sign.
        for (int k = 2; k <= 6; ++k) r = run(k, fr) - r;
        const float o = fr * c[kBypass] - r;
        // Two one-pole trackers with coefficient 0.012; subtracting each leaves h, the signal
        // high-passed twice.
        const float d = o - s1;
        s1 = s1 + 0.012f * d;
        const float h = d - s2;
        s2 = s2 + 0.012f * h;
        const float out = o0 * h + o1 * out1 + o2 * out2;
        out2 = out1;
        out1 = out;
        // The output resonator (gain 2, set up in startUp) runs on h, and subtracting h removes
        // the dry part.
        const float y = out - h;
        buffer[2 * f] = y;
        buffer[2 * f + 1] = y;
    }
    // Write the locals back so the next block continues from this state.
    for (int i = 0; i < kCoefficients; ++i) current_[i] = c[i];
    for (int k = 0; k < 7; ++k) memory_[k][0] = m[k][0], memory_[k][1] = m[k][1];
    noiseSeed_ = seed;
    noiseLow_ = low;
    previousExcitation_ = previous;
    s1_ = s1, s2_ = s2;
    outputMemory_[0] = out1, outputMemory_[1] = out2;
}

}  // namespace synth
