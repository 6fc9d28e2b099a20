#pragma once
// The formant speech engine of channel 15. A text in a small phoneme notation is
// walked once per block through a table of phoneme frames; the voices of channel 15
// are the glottal source that seven parallel formant resonators shape into speech.
//
// Notation: "!" waits for the next channel-15 note on, "_" for the next note off;
// otherwise an optional decimal duration multiplier and a phoneme name ("4ah", "th",
// case does not matter). A character that starts no name is a short pause.

#include <cstdint>
#include <string>

namespace synth {

constexpr int kSpeechFrameCount = 69;
constexpr int kSpeechFrameParameters = 19;
constexpr int kPhonemeCount = 52;
constexpr int kSpeechTextSlots = 64;

// Frame parameters: F1, B1, F2, B2, F3, B3, nasal F, voicing, aspiration, frication,
// bypass, A1..A4, nasal amplitude, A5/A6, duration, dominance (Hz, dB, rate units).
using SpeechFrame = float[kSpeechFrameParameters];
const SpeechFrame* speechFrameTable();

struct Phoneme {
    char name[5];
    std::uint8_t frames[4];  // 255 ends the list
};
const Phoneme* phonemeTable();
constexpr int kPausePhoneme = 51;
constexpr int kPauseFrame = 18;

// Checks a phoneme text as a person writes it: every item is "!" (wait for a note on),
// "_" (wait for a note off), a space (a pause) or an optional duration in digits and a
// phoneme name. The walker would play any other character as a pause; a checked text
// has none, and no duration without a name after it. False with the 0-based byte
// position and a message for the first fault.
bool checkSpeechText(const std::string& text, std::size_t* position, std::string* message);

class Speech {
public:
    Speech();

    // Engine start-up: constants, reset, rate 3, scale 1, text 0.
    void startUp(int sampleRate);
    // Copies the first 64 of the song's 256 text pointers; restarts at text 0.
    void setTexts(const char* const* texts, int count);
    void reset();

    void noteOn() { waitNoteOn_ = false; }
    void noteOff() { waitNoteOff_ = false; }
    // Channel-15 controller 4 (text select below 63, rate from 63 on) and 5 (scale).
    void controller(int number, int value);

    // Once per block: walks the text and sets the coefficient targets.
    void controlTick();
    // One block of the channel-15 buffer (128 interleaved frames), in place.
    void shape(float* buffer);

    // Inspection.
    int currentFrame() const { return currentFrame_; }
    int previousFrame() const { return previousFrame_; }
    int currentPhoneme() const { return phoneme_; }
    int frameCounter() const { return frameCounter_; }
    int rate() const { return rate_; }
    float frequencyScale() const { return frequencyScale_; }
    bool waitingForNoteOn() const { return waitNoteOn_; }
    bool waitingForNoteOff() const { return waitNoteOff_; }
    const char* cursor() const { return cursor_; }
    const float* targetCoefficients() const { return target_; }

private:
    static constexpr int kCoefficients = 25;  // 7 resonators x (a, b, c) + 4 source gains

    void loadFrame();
    void readItem();
    void computeTargets(const float* values);
    void resonator(float* out, float frequency, float bandwidth, float dB) const;

    float twoPiOverRate_ = 0.0f;
    float minusPiOverRate_ = 0.0f;
    float current_[kCoefficients] = {};
    float target_[kCoefficients] = {};
    float increment_[kCoefficients] = {};
    float memory_[7][2] = {};
    float outputCoefficients_[3] = {};
    float outputMemory_[2] = {};
    float previousExcitation_ = 0.0f;
    float s1_ = 0.0f, s2_ = 0.0f;
    std::uint32_t noiseSeed_ = 0x5EED1234u;
    float noiseLow_ = 0.0f;
    int blockCounter_ = 0;
    int frameCounter_ = 0;
    int subFrame_ = 4;
    int phoneme_ = kPausePhoneme;
    int multiplier_ = 1;
    float reciprocal_ = 1.0f;
    int previousFrame_ = kPauseFrame;
    int currentFrame_ = kPauseFrame;
    const char* textStart_ = "";
    const char* cursor_ = "";
    bool waitNoteOn_ = false;
    bool waitNoteOff_ = false;
    const char* texts_[kSpeechTextSlots] = {};
    int rate_ = 3;
    float frequencyScale_ = 1.0f;
};

}  // namespace synth
