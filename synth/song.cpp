/*
 * Parses the song bytes into a directory of checked pointers, decodes that directory back into an
 * absolute-tick score, and replays it frame by frame. parseSong walks the bytes once through
 * SongReader, and the directory it fills points into those bytes. The Sequencer reads a directory
 * given by setSong, and rewind resets its per-list cursors and initialises the engine. render then
 * counts frames down to the next event; dispatch turns every due entry into one MIDI-style byte
 * stream; computeSamplesToNextEvent converts the next tick gap into frames. Every list stores its
 * values as deltas added mod 256 to the previous value, in decodeScore and dispatch alike.
 */
#include "synth/song.h"

#include <algorithm>
#include <cstring>

#include "synth/engine.h"
#include "synth/songWriter.h"

namespace synth {

namespace {

// Little-endian: the bytes 01 02 00 00 read as 513.
inline std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Placeholder for every speech slot the song does not fill, so each of the 256 pointers is a
// terminated text.
const char kSpaceText[] = " ";

// Indexed by list number in the order kNoteList, kProgramList, kPitchBendList and the seven
// controllers; used only to name a list in error messages.
const char* const kListNames[kSongListsPerChannel] = {"note",         "program change", "pitch bend",   "controller 1",
                                                      "controller 2", "controller 3",   "controller 4", "controller 5",
                                                      "controller 6", "controller 7"};

// Reads the song front to back; every step checks what it takes against the end.
class SongReader {
public:
    // The reader owns neither the bytes nor the error string; the offset starts at 0 and only
    // grows.
    SongReader(const std::uint8_t* data, std::size_t size, std::string* error)
        : data_(data), size_(size), error_(error) {}

    // Stores the reason only when an error string was given, and returns false so callers can
    // write `return in.fail(...)`.
    bool fail(const std::string& why) {
        if (error_) *error_ = why;
        return false;
    }
    std::size_t remaining() const { return size_ - offset_; }
    std::size_t offset() const { return offset_; }
    const std::uint8_t* here() const { return data_ + offset_; }

    // With fewer than 4 bytes left it fails, naming the field and the offset, and the offset stays
    // where it was.
    bool u32(std::uint32_t& value, const char* what) {
        if (remaining() < 4)
            return fail(std::string("truncated before the ") + what + " at byte " + std::to_string(offset_));
        value = readU32(here());
        offset_ += 4;
        return true;
    }
    // Takes a 64-bit length so that a count times an entry size computed in 64 bits cannot wrap
    // before the comparison; on failure nothing is consumed.
    bool skip(std::uint64_t bytes, const std::string& what) {
        if (bytes > remaining())
            return fail(what + " needs " + std::to_string(bytes) + " bytes at byte " + std::to_string(offset_) +
                        " but only " + std::to_string(remaining()) + " remain");
        offset_ += static_cast<std::size_t>(bytes);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    std::string* error_;
};

}  // namespace

// The delta's three bytes lie in planes 0 to 2: with 2 entries, entry 1's delta bytes are at 1, 3
// and 5, so a delta reaches at most 2^24 - 1 ticks.
std::uint32_t SongDirectory::tempoDelta(std::uint32_t i) const {
    return static_cast<std::uint32_t>(tempoMap[i]) | static_cast<std::uint32_t>(tempoMap[tempoCount + i]) << 8 |
           static_cast<std::uint32_t>(tempoMap[2 * tempoCount + i]) << 16;
}

// Unlike the delta, the tempo is four contiguous bytes per entry after the three delta planes; the
// signature planes 7 to 9 follow, making 10 bytes per entry.
std::uint32_t SongDirectory::tempo(std::uint32_t i) const {
    return readU32(tempoMap + 3 * static_cast<std::size_t>(tempoCount) + 4 * static_cast<std::size_t>(i));
}

// Replays the lists as the sequencer does, but at absolute ticks: deltas add up in 64 bits and are
// clamped to 32, and each value byte adds mod 256 to the last (value deltas 10, 5, 250 give 10,
// 15, 9).
void decodeScore(const SongDirectory& song, SongScore& score) {
    // Reset so that a reused score keeps nothing from before.
    score = SongScore();
    score.ticksPerQuarter = song.ticksPerQuarter;
    std::uint64_t tick = 0;
    for (std::uint32_t i = 0; i < song.tempoCount; ++i) {
        tick += song.tempoDelta(i);
        TempoEntry e;
        // Saturates rather than wraps when the deltas add up past 32 bits.
        e.tick = static_cast<std::uint32_t>(std::min<std::uint64_t>(tick, 0xFFFFFFFFu));
        e.microsPerQuarter = song.tempo(i);
        e.numerator = song.tempoByte(7, i);
        e.denominator = song.tempoByte(8, i);
        e.third = song.tempoByte(9, i);
        score.tempoMap.push_back(e);
    }
    for (int c = 0; c < kSongChannels; ++c) {
        ChannelScore& ch = score.channels[static_cast<std::size_t>(c)];
        for (int l = 0; l < kSongListsPerChannel; ++l) {
            const SongList& list = song.lists[c][l];
            std::uint64_t at = 0;
            // Running bytes restart at 0 for each list, as a sequencer cursor does after a rewind.
            std::uint8_t first = 0, second = 0;  // the running bytes
            for (std::uint32_t i = 0; i < list.count; ++i) {
                at += list.delta(i);
                const auto t = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, 0xFFFFFFFFu));
                first = static_cast<std::uint8_t>(first + list.value(3, i));
                // Only notes and pitch bends carry a second value plane (5-byte entries).
                if (l == kNoteList || l == kPitchBendList)
                    second = static_cast<std::uint8_t>(second + list.value(4, i));
                if (l == kNoteList)
                    ch.notes.push_back({t, first, second});
                else if (l == kProgramList)
                    ch.programs.push_back({t, first});
                else if (l == kPitchBendList)
                    ch.bends.push_back({t, first, second});
                else
                    ch.controllers[static_cast<std::size_t>(l - kFirstControllerList)].push_back({t, first});
            }
        }
    }
}

// Layout: three u32 headers, the tempo map, then per channel a note count and its lists, then the
// global, patch and speech blocks, each after a u32 size. The directory is reset first and only
// points into `data`; on failure it may still hold pointers for the parts read before the damage.
bool parseSong(const std::uint8_t* data, std::size_t size, SongDirectory& dir, std::string* error) {
    dir = SongDirectory();
    // A null pointer reads as an empty song, which then fails on the first header.
    if (!data) size = 0;
    SongReader in(data, size, error);

    std::uint32_t tempoCount = 0;
    if (!in.u32(dir.ticksPerQuarter, "ticks per quarter note") || !in.u32(dir.songLength, "song length") ||
        !in.u32(tempoCount, "tempo map count"))
        return false;
    // Zero would make the tick divisor zero, and the sequencer divides by it.
    if (dir.ticksPerQuarter == 0) return in.fail("ticks per quarter note is 0");
    // 480 ticks per quarter gives 4,800,000; with a tempo factor of microseconds x 441, dividing
    // turns ticks into frames at 44100 Hz.
    dir.tickDivisor = static_cast<std::uint64_t>(dir.ticksPerQuarter) * 10000u;
    dir.tempoMap = in.here();
    dir.tempoCount = tempoCount;
    // Ten bytes per tempo entry, multiplied in 64 bits so that a huge count fails the size check
    // instead of wrapping.
    if (!in.skip(10ull * tempoCount, "tempo map of " + std::to_string(tempoCount) + " entries")) return false;

    for (int c = 0; c < kSongChannels; ++c) {
        std::uint32_t notes = 0;
        if (!in.u32(notes, ("note count of channel " + std::to_string(c)).c_str())) return false;
        // A channel with no notes stores no other list counts or data, so all its lists stay empty
        // and the sequencer skips it.
        if (notes == 0) continue;
        for (int l = 0; l < kSongListsPerChannel; ++l) {
            // The note list uses the channel's note count; every other list reads its own count
            // first.
            std::uint32_t count = notes;
            const std::string what = std::string(kListNames[l]) + " list of channel " + std::to_string(c);
            if (l > 0 && !in.u32(count, (what + " count").c_str())) return false;
            dir.lists[c][l].data = in.here();
            dir.lists[c][l].count = count;
            // 5 bytes per entry for notes and pitch bends, 4 for the rest: three delta planes plus
            // one or two value planes.
            if (!in.skip(static_cast<std::uint64_t>(count) * songListEntrySize(l), what)) return false;
        }
    }

    std::uint32_t globalSize = 0;
    if (!in.u32(globalSize, "global block size")) return false;
    // Checked before the skip, so an oversized block is refused even when its bytes are present.
    if (globalSize > kMaxGlobalBlock)
        return in.fail("global block size " + std::to_string(static_cast<std::int32_t>(globalSize)) + " outside 0.." +
                       std::to_string(kMaxGlobalBlock));
    dir.globalBlock = in.here();
    dir.globalSize = globalSize;
    if (!in.skip(globalSize, "global block")) return false;

    std::uint32_t patchSize = 0;
    if (!in.u32(patchSize, "patch block size")) return false;
    if (patchSize > kMaxPatchBlock)
        return in.fail("patch block size " + std::to_string(static_cast<std::int32_t>(patchSize)) + " outside 0.." +
                       std::to_string(kMaxPatchBlock));
    dir.patchBlock = in.here();
    dir.patchSize = patchSize;
    if (!in.skip(patchSize, "patch block")) return false;
    std::string why;
    // The patch bytes must also pass PatchBank::validate; its reason becomes the parse error.
    if (!PatchBank::validate(dir.patchBlock, patchSize, &why)) return in.fail(why);

    std::uint32_t speechSize = 0;
    if (!in.u32(speechSize, "speech block size")) return false;
    // Every slot starts as " ", so the engine is given 256 terminated texts whatever the song
    // holds.
    for (const char*& t : dir.speechTexts) t = kSpaceText;
    // A block of 1 to 8191 bytes: a u32 text count, then a u32 offset per text, each pointing at a
    // NUL-terminated text inside the block.
    if (speechSize != 0 && speechSize < kMaxSpeechBlock) {
        const std::uint8_t* block = in.here();
        if (!in.skip(speechSize, "speech block")) return false;
        if (speechSize < 4)
            return in.fail("speech block of " + std::to_string(speechSize) + " bytes has no text count");
        const std::uint32_t count = readU32(block);
        if (count > kSongTextSlots)
            return in.fail("speech block holds " + std::to_string(count) + " texts (at most 256)");
        // Computed in 64 bits; for example, 3 texts need at least 16 bytes.
        if (4ull + 4ull * count > speechSize) return in.fail("speech text offsets run past the speech block");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t offset = readU32(block + 4 + 4 * i);
            // memchr over the bytes from the offset to the block end proves that the text ends
            // inside the block.
            if (offset >= speechSize || !std::memchr(block + offset, 0, speechSize - offset))
                return in.fail("speech text " + std::to_string(i) +
                               " is not a terminated text inside the speech block");
            dir.speechTexts[i] = reinterpret_cast<const char*>(block + offset);
        }
        dir.speechBlock = block;
        dir.speechSize = speechSize;
        dir.speechTextCount = static_cast<int>(count);
    } else if (speechSize >= kMaxSpeechBlock && in.remaining() >= speechSize) {
        // A block too large to take is ignored, but it is still part of the song.
        in.skip(speechSize, "speech block");
    }
    // Our writer ends the song here: anything more is damage (or another format).
    if (in.remaining() != 0)
        return in.fail(std::to_string(in.remaining()) + " bytes after the end of the song at byte " +
                       std::to_string(in.offset()));
    // Reached only when every byte has been accounted for.
    return true;
}

// ---------------------------------------------------------------------------------
// Sequencer

Sequencer::Sequencer(SynthEngine* engine) : engine_(engine) {}

// Without a song it still resets and initialises the engine, with no patches, globals or texts.
// Afterwards nextTick_ is the earliest first delta of the tempo map and of every list, or kNoTick
// for a song without events.
void Sequencer::rewind() {
    currentTick_ = 0;
    nextTick_ = kNoTick;
    tempoIndex_ = 0;
    nextTempoTick_ = 0;
    for (auto& channel : cursors_)
        for (Cursor& c : channel) c = Cursor();
    if (song_) {
        if (song_->tempoCount > 0) {
            nextTempoTick_ = song_->tempoDelta(0);
            nextTick_ = std::min(nextTick_, nextTempoTick_);
        }
        for (int ch = 0; ch < kSongChannels; ++ch) {
            // As in the parser, channels without notes are never scanned.
            if (song_->lists[ch][kNoteList].count == 0) continue;
            for (int l = 0; l < kSongListsPerChannel; ++l) {
                const SongList& list = song_->lists[ch][l];
                if (list.count == 0) continue;
                cursors_[ch][l].nextTick = list.delta(0);
                nextTick_ = std::min(nextTick_, cursors_[ch][l].nextTick);
            }
        }
    }
    // 500000 microseconds per quarter times 441; this factor holds until the first tempo entry.
    tempoFactor_ = 220500000;
    // A 4/4 signature with third byte 8 holds until a tempo entry replaces it.
    timeSignature_[0] = 4;
    timeSignature_[1] = 4;
    timeSignature_[2] = 8;
    // Half a frame to start with: event frames are the exact times rounded to nearest.
    remainder_ = song_ ? song_->tickDivisor / 2 : 0;
    framesPlayed_ = 0;
    if (engine_) {
        // On every rewind the engine is initialised from the song's blocks, in the order patches,
        // globals, texts.
        engine_->initSynth(song_ ? song_->patchBlock : nullptr, song_ ? song_->patchSize : 0, kSampleRate);
        engine_->loadGlobalParameters(song_ ? song_->globalBlock : nullptr, song_ ? song_->globalSize : 0);
        engine_->setSpeechTexts(song_ ? song_->speechTexts : nullptr, song_ ? kSongTextSlots : 0);
    }
}

// Running status: the status byte is written only when it differs from the last one in this
// stream, so two notes on channel 0 give 90 k v k v.
void Sequencer::emit(std::uint8_t status, const std::uint8_t* data, int count) {
    if (status != lastStatus_) {
        messages_[messageLength_++] = status;
        lastStatus_ = status;
    }
    // MIDI data bytes are 7-bit; this also keeps them from reading as a status or
    // as the end of the stream.
    for (int i = 0; i < count; ++i) messages_[messageLength_++] = data[i] & 0x7F;
}

// Takes the entry at `index` of a due list: adds its value bytes to the running bytes
// and moves the cursor on. Returns false when the list is not due.
bool Sequencer::takeEntry(int channel, int list, std::uint32_t& index) {
    const SongList& l = song_->lists[channel][list];
    Cursor& c = cursors_[channel][list];
    // Due only when the cursor has entries left and its next tick is the tick being dispatched.
    if (c.index >= l.count || c.nextTick != currentTick_) return false;
    index = c.index++;
    if (c.index < l.count) {
        const std::uint32_t d = l.delta(c.index);
        // A zero delta leaves nextTick at the current tick, so the next entry is due at this same
        // tick: the note loop takes it at once, other lists at the next dispatch, zero frames
        // later.
        if (d != 0) c.nextTick = currentTick_ + d;
    }
    return true;
}

// Moves to nextTick_ and applies a due tempo entry. It then builds one stream from the due entries
// of each channel (program, controllers 1 to 7, pitch bend, notes), hands it to the observer and
// the engine, and finds the next tick; with none left the song stops running.
void Sequencer::dispatch() {
    currentTick_ = nextTick_;
    nextTick_ = kNoTick;
    messageLength_ = 0;
    // -1 matches no status byte, so every stream starts with a full status.
    lastStatus_ = -1;
    const SongDirectory& song = *song_;

    if (tempoIndex_ < song.tempoCount && currentTick_ == nextTempoTick_) {
        // The new factor times the gaps after this tick; 600000 microseconds per quarter gives
        // 264,600,000.
        tempoFactor_ = static_cast<std::uint64_t>(song.tempo(tempoIndex_)) * 441u;
        for (int k = 0; k < 3; ++k) timeSignature_[k] = song.tempoByte(7 + k, tempoIndex_);
        ++tempoIndex_;
        if (tempoIndex_ < song.tempoCount) {
            const std::uint32_t d = song.tempoDelta(tempoIndex_);
            if (d != 0) nextTempoTick_ = currentTick_ + d;
        }
    }
    // Pending tempo entries compete with the lists for the next tick.
    if (tempoIndex_ < song.tempoCount) nextTick_ = std::min(nextTick_, nextTempoTick_);

    // Worst case of one message: status + two data bytes; one byte stays for the end mark.
    auto room = [this](std::size_t bytes) { return messageLength_ + bytes < kMessageBufferSize; };
    for (int ch = 0; ch < kSongChannels; ++ch) {
        if (song.lists[ch][kNoteList].count == 0) continue;
        const std::uint8_t channel = static_cast<std::uint8_t>(ch);
        std::uint32_t i;
        // A program carries one value byte; its running byte is updated before it is emitted.
        if (room(3) && takeEntry(ch, kProgramList, i)) {
            Cursor& c = cursors_[ch][kProgramList];
            c.running[0] = static_cast<std::uint8_t>(c.running[0] + song.lists[ch][kProgramList].value(3, i));
            emit(0xC0 | channel, c.running, 1);
        }
        // Controller list k goes out as controller number k + 1.
        for (int k = 0; k < 7; ++k) {
            const int list = kFirstControllerList + k;
            if (room(4) && takeEntry(ch, list, i)) {
                Cursor& c = cursors_[ch][list];
                c.running[0] = static_cast<std::uint8_t>(c.running[0] + song.lists[ch][list].value(3, i));
                const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(k + 1), c.running[0]};
                emit(0xB0 | channel, bytes, 2);
            }
        }
        if (room(4) && takeEntry(ch, kPitchBendList, i)) {
            Cursor& c = cursors_[ch][kPitchBendList];
            const SongList& l = song.lists[ch][kPitchBendList];
            c.running[0] = static_cast<std::uint8_t>(c.running[0] + l.value(3, i));
            c.running[1] = static_cast<std::uint8_t>(c.running[1] + l.value(4, i));
            emit(0xE0 | channel, c.running, 2);
        }
        // Every note due at this tick; a full buffer leaves the rest for the next step
        // at the same tick.
        while (room(4) && takeEntry(ch, kNoteList, i)) {
            Cursor& c = cursors_[ch][kNoteList];
            const SongList& l = song.lists[ch][kNoteList];
            c.running[0] = static_cast<std::uint8_t>(c.running[0] + l.value(3, i));
            c.running[1] = static_cast<std::uint8_t>(c.running[1] + l.value(4, i));
            emit(0x90 | channel, c.running, 2);
        }
        // Only lists with entries left bid for the next tick.
        for (int l = 0; l < kSongListsPerChannel; ++l) {
            if (cursors_[ch][l].index < song.lists[ch][l].count)
                nextTick_ = std::min(nextTick_, cursors_[ch][l].nextTick);
        }
    }
    // Ends the stream; room() always leaves this byte free.
    messages_[messageLength_] = kMidiEnd;
    if (observer_) observer_(messages_);
    if (engine_) engine_->processMidi(messages_);
    // kNoTick here means the tempo map and every list are used up.
    if (nextTick_ == kNoTick) running = 0;
}

namespace {

// ticks * factor / divisor, exactly, for a divisor below 2^63: the product of up to 96
// bits is divided bit by bit in two 64-bit words, so 32-bit targets, which have no
// 128-bit integers, compute the same. `overflow` when the quotient needs 64 bits or more.
struct ProductQuotient {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    bool overflow = false;
};

// The product is split into a 64-bit low word and a high word that holds highPart's upper 32 bits
// plus the carry of adding its lower 32 into low. Long division then runs from bit 95 down; the
// remainder stays below the divisor, so the shift loses no bit.
ProductQuotient divideProduct(std::uint32_t ticks, std::uint64_t factor, std::uint64_t divisor) {
    const std::uint64_t lowPart = static_cast<std::uint64_t>(ticks) * (factor & 0xFFFFFFFFu);
    const std::uint64_t highPart = static_cast<std::uint64_t>(ticks) * (factor >> 32);
    const std::uint64_t low = lowPart + (highPart << 32);
    const std::uint64_t high = (highPart >> 32) + (low < lowPart ? 1u : 0u);
    ProductQuotient result;
    for (int bit = 95; bit >= 0; --bit) {
        const std::uint64_t next = bit >= 64 ? (high >> (bit - 64)) & 1u : (low >> bit) & 1u;
        result.remainder = (result.remainder << 1) | next;
        if (result.remainder >= divisor) {
            result.remainder -= divisor;
            if (bit >= 64)
                result.overflow = true;
            else
                result.quotient |= std::uint64_t{1} << bit;
        }
    }
    return result;
}

}  // namespace

// frames = ticks x microsPerQuarter x 441 / (ticksPerQuarter x 10000). One tick at 480 per quarter
// and the default tempo is 45.9375 frames: quotient 45, remainder 4,500,000. Added to the rewind's
// 2,400,000 that makes 6,900,000, so this gap gets 46 frames and 2,100,000 is carried.
void Sequencer::computeSamplesToNextEvent() {
    // Whole frames now; the division's remainder is kept as a fraction of a frame and
    // carried into a frame once it adds up to one, so no time is lost between events.
    const std::uint32_t ticks = nextTick_ - currentTick_;
    const std::uint64_t divisor = song_->tickDivisor;  // ticks per quarter x 10000, below 2^46
    const ProductQuotient division = divideProduct(ticks, tempoFactor_, divisor);
    remainder_ += division.remainder;
    // Capped at 0xFFFFFFFE so the count never equals kNoTick.
    std::uint64_t frames = division.overflow || division.quotient > 0xFFFFFFFEu ? 0xFFFFFFFEu : division.quotient;
    if (remainder_ >= divisor) {
        remainder_ -= divisor;
        if (frames < 0xFFFFFFFEu) ++frames;
    }
    samplesToNextEvent_ = static_cast<std::uint32_t>(frames);
}

// Running and not silent, it renders in pieces that end exactly at event frames and dispatches
// there. Running but silent, it writes zeros and the song stands still. Stopped and not silent,
// the engine plays its release tails. With no song it writes only zeros.
void Sequencer::render(float* out, std::uint32_t frames) {
    auto renderEngine = [this, &out](std::uint32_t n) {
        if (out) {
            if (engine_)
                engine_->renderSynth(out, n);
            else
                std::memset(out, 0, static_cast<std::size_t>(n) * 2 * sizeof(float));
            // With a null `out` nothing is synthesised; only time advances.
            out += 2 * static_cast<std::size_t>(n);
        }
    };
    if (!song_) {
        if (out) std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
        return;
    }
    if (running) {
        if (silent) {
            if (out) std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
            return;
        }
        while (frames > 0) {
            // n is 0 when an event is due now; then only the dispatch below runs.
            const std::uint32_t n = std::min(frames, samplesToNextEvent_);
            if (n > 0) {
                renderEngine(n);
                // Counts frames even with a null `out`; songEndFrame relies on this.
                framesPlayed_ += n;
                frames -= n;
                samplesToNextEvent_ -= n;
            }
            // The due events fire before the next frame is rendered; after the last event, kNoTick
            // lets the loop render the rest of the chunk in one piece.
            if (samplesToNextEvent_ == 0) {
                dispatch();
                if (running)
                    computeSamplesToNextEvent();
                else
                    samplesToNextEvent_ = kNoTick;
            }
        }
    } else if (silent) {
        if (out) std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
    } else {
        renderEngine(frames);
    }
}

}  // namespace synth
