#pragma once
// The song format and its sequencer.
//
// A song is a compact MIDI-derived score of sixteen channels followed by the global
// effect block, the instrument patches and the speech texts. `parseSong` checks every
// count, block and offset against the end of the bytes it is given and fills a
// `SongDirectory` of pointers into them; the `Sequencer` replays the directory with
// sample accuracy, handing MIDI-style byte streams to a `SynthEngine` and asking it
// for audio between events.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace synth {

class SynthEngine;
struct SongScore;

constexpr int kSongChannels = 16;
constexpr int kSongListsPerChannel = 10;  // notes, programs, pitch bends, controllers 1-7
constexpr int kNoteList = 0, kProgramList = 1, kPitchBendList = 2, kFirstControllerList = 3;
constexpr int kSongTextSlots = 256;
constexpr std::uint32_t kMaxGlobalBlock = 0x4000;
constexpr std::uint32_t kMaxPatchBlock = 0x100000;
constexpr std::uint32_t kMaxSpeechBlock = 0x2000;  // exclusive
constexpr std::uint32_t kNoTick = 0xFFFFFFFFu;

// Bytes per entry of each list kind.
constexpr int songListEntrySize(int list) { return list == kNoteList || list == kPitchBendList ? 5 : 4; }

// A planar event list: byte j of entry i lies at data[j * count + i].
struct SongList {
    const std::uint8_t* data = nullptr;
    std::uint32_t count = 0;

    std::uint32_t delta(std::uint32_t i) const {
        return static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[count + i]) << 8 |
               static_cast<std::uint32_t>(data[2 * count + i]) << 16;
    }
    std::uint8_t value(int plane, std::uint32_t i) const { return data[static_cast<std::size_t>(plane) * count + i]; }
};

struct SongDirectory {
    const std::uint8_t* patchBlock = nullptr;
    std::uint32_t patchSize = 0;
    const std::uint8_t* globalBlock = nullptr;
    std::uint32_t globalSize = 0;
    std::uint32_t ticksPerQuarter = 0;
    std::uint64_t tickDivisor = 0;  // ticks per quarter note x 10000
    std::uint32_t songLength = 0;
    const std::uint8_t* tempoMap = nullptr;
    std::uint32_t tempoCount = 0;
    SongList lists[kSongChannels][kSongListsPerChannel];
    const std::uint8_t* speechBlock = nullptr;
    std::uint32_t speechSize = 0;
    int speechTextCount = 0;  // texts the song holds; the other slots hold " "
    const char* speechTexts[kSongTextSlots] = {};

    // Tempo-map entry i: delta ticks, microseconds per quarter, the signature bytes.
    std::uint32_t tempoDelta(std::uint32_t i) const;
    std::uint32_t tempo(std::uint32_t i) const;
    std::uint8_t tempoByte(int plane, std::uint32_t i) const { return tempoMap[plane * tempoCount + i]; }
};

// Fills `directory` from `size` bytes at `data`. On failure returns false and, when
// `error` is given, a one-line reason ("patch block size 2000000 exceeds 1048576").
// The song must end where its last block ends: bytes after it are refused (a
// speech block of 8192 bytes or more is ignored but counts as part of the song).
bool parseSong(const std::uint8_t* data, std::size_t size, SongDirectory& directory, std::string* error = nullptr);

// The score of a parsed song at absolute ticks, as the encoder takes it
// (synth/songWriter.h): the tempo map and every channel's lists with their running
// bytes applied. The global, patch and speech blocks are left empty.
void decodeScore(const SongDirectory& song, SongScore& score);

// Replays a parsed song. Without an engine it only sequences (for analysis tools).
class Sequencer {
public:
    static constexpr std::size_t kMessageBufferSize = 4096;

    explicit Sequencer(SynthEngine* engine = nullptr);

    // The song must stay valid while the sequencer uses it.
    void setSong(const SongDirectory* song) { song_ = song; }
    // Back to tick 0 with a freshly initialised engine.
    void rewind();
    // The render callback: `frames` interleaved stereo frames into `out` (may be null
    // when no engine is attached and only the sequence matters).
    void render(float* out, std::uint32_t frames);

    // Sees every message stream handed to the engine, at the moment it is dispatched.
    void setObserver(std::function<void(const std::uint8_t*)> observer) { observer_ = std::move(observer); }

    std::atomic<int> running{0};
    std::atomic<int> silent{1};

    // Frames rendered while running since the rewind: at a dispatch, the frame at
    // which its events take effect.
    std::uint64_t framesPlayed() const { return framesPlayed_; }
    std::uint32_t currentTick() const { return currentTick_; }
    std::uint32_t nextTick() const { return nextTick_; }
    std::uint32_t samplesToNextEvent() const { return samplesToNextEvent_; }
    void setSamplesToNextEvent(std::uint32_t n) { samplesToNextEvent_ = n; }
    std::uint64_t tempoFactor() const { return tempoFactor_; }
    const std::uint32_t* timeSignature() const { return timeSignature_; }

private:
    struct Cursor {
        std::uint32_t index = 0;
        std::uint32_t nextTick = 0;
        std::uint8_t running[2] = {0, 0};
    };

    void dispatch();
    void computeSamplesToNextEvent();
    bool takeEntry(int channel, int list, std::uint32_t& index);
    void emit(std::uint8_t status, const std::uint8_t* data, int count);

    SynthEngine* engine_;
    const SongDirectory* song_ = nullptr;
    std::function<void(const std::uint8_t*)> observer_;
    std::uint32_t currentTick_ = 0;
    std::uint32_t nextTick_ = kNoTick;
    std::uint32_t tempoIndex_ = 0;
    std::uint32_t nextTempoTick_ = 0;
    std::uint64_t tempoFactor_ = 220500000;
    std::uint32_t timeSignature_[3] = {4, 4, 8};
    Cursor cursors_[kSongChannels][kSongListsPerChannel];
    std::uint32_t samplesToNextEvent_ = 0;
    std::uint64_t remainder_ = 0;
    std::uint64_t framesPlayed_ = 0;  // fraction of a frame, in units of 1 / tick divisor
    std::uint8_t messages_[kMessageBufferSize];
    std::size_t messageLength_ = 0;
    int lastStatus_ = -1;
};

}  // namespace synth
