/*
 * Reads a format 0 or 1 Standard MIDI File into a Song. Reader bounds-checks every read.
 * importMidi checks the header, then walks each MTrk chunk with a Reader of its own, keeping
 * running status. It gathers tempo and time-signature events by file tick in a map, and channel
 * events into a scratch Song at ticks rescaled to the song's resolution. Only after every track
 * has parsed are the events appended to the song's channels and, if asked, the tempo map rebuilt,
 * so a malformed file leaves the channels as they were; with takeResolution the song's ticks per
 * quarter may already have changed.
 */
#include "tools/songc/midiImport.h"

#include <algorithm>
#include <map>

namespace songc {
namespace {

// A bounds-checked cursor over the file; every read reports running past the end.
class Reader {
public:
    // The reader does not own the bytes; they must outlive it.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t offset() const { return pos_; }
    bool atEnd() const { return pos_ >= size_; }
    // Written as a subtraction, so n plus the position cannot overflow; this relies on pos_ never
    // passing size_, which every advancing method keeps.
    bool has(size_t n) const { return n <= size_ - pos_; }

    bool u8(uint8_t& v) {
        if (!has(1)) return false;
        v = data_[pos_++];
        return true;
    }
    bool u16(uint32_t& v) {
        if (!has(2)) return false;
        v = uint32_t(data_[pos_]) << 8 | data_[pos_ + 1];
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (!has(4)) return false;
        v = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 | uint32_t(data_[pos_ + 2]) << 8 |
            data_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    // Variable-length quantity: at most four bytes of seven bits.
    bool vlq(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!u8(b)) return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool skip(size_t n) {
        if (!has(n)) return false;
        pos_ += n;
        return true;
    }
    // Used to give a nested Reader the bytes of one chunk.
    const uint8_t* here() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The changes at one file tick, possibly from several tracks; the two flags let a tick hold a
// tempo, a signature or both.
struct MetaChange {
    bool hasTempo = false;
    uint32_t tempo = 0;
    bool hasSignature = false;
    uint8_t numerator = 4, denominator = 4, third = 8;
};

// The offset is counted from the start of the file.
bool failAt(std::string* error, size_t offset, const std::string& message) {
    if (error) *error = "byte " + std::to_string(offset) + ": " + message;
    return false;
}

}  // namespace

bool importMidi(const uint8_t* data, size_t size, Song& song, std::string* error, std::vector<std::string>* warnings,
                const MidiImportOptions& options) {
    Reader r(data, size);
    uint32_t id, headerLength, format, trackCount, division;
    // The chunk id is compared as one big-endian 32-bit value.
    if (!r.u32(id) || id != 0x4D546864) return failAt(error, 0, "not a Standard MIDI File (no MThd)");
    if (!r.u32(headerLength) || headerLength < 6 || !r.u16(format) || !r.u16(trackCount) || !r.u16(division))
        return failAt(error, r.offset(), "truncated header");
    // A header longer than six bytes is allowed; the extra bytes are skipped.
    if (!r.skip(headerLength - 6)) return failAt(error, r.offset(), "truncated header");
    // Offsets 8 and 12 are where the format and division fields sit in the header.
    if (format > 1)
        return failAt(error, 8, "MIDI format " + std::to_string(format) + " is not supported (only 0 and 1)");
    if (division & 0x8000) return failAt(error, 12, "SMPTE time division is not supported");
    if (division == 0) return failAt(error, 12, "time division of 0 ticks per quarter note");
    if (options.takeResolution) song.ticksPerQuarter = division;
    // With takeResolution off, the song's existing resolution is used, and a zero one would make
    // every rescaled time zero.
    if (song.ticksPerQuarter == 0) return failAt(error, 12, "the song's ticks per quarter note is 0");

    // Rounds to the nearest tick in 64 bits. With a division of 480 and a song resolution of 128,
    // file tick 240 gives (30720 + 240) / 480 = 64.
    auto scale = [&](uint64_t tick) -> uint64_t { return (tick * song.ticksPerQuarter + division / 2) / division; };

    // std::map keeps the ticks ascending and joins the changes of all tracks at the same tick.
    std::map<uint64_t, MetaChange> metas;  // by tick of the file
    size_t skippedControllers = 0, skippedOther = 0;
    Song imported;  // filled first, merged only when the whole file was read
    imported.ticksPerQuarter = song.ticksPerQuarter;

    for (uint32_t t = 0; t < trackCount; ++t) {
        // Skip chunks other than MTrk, as the file format allows.
        uint32_t chunkId, chunkLength;
        // Chunks that are not MTrk are skipped and do not count toward trackCount.
        for (;;) {
            if (!r.u32(chunkId) || !r.u32(chunkLength))
                return failAt(error, r.offset(), "missing track " + std::to_string(t));
            if (chunkId == 0x4D54726B) break;
            if (!r.skip(chunkLength)) return failAt(error, r.offset(), "truncated chunk");
        }
        if (!r.has(chunkLength))
            return failAt(error, r.offset(), "track " + std::to_string(t) + " runs past the end of the file");
        const size_t base = r.offset();
        // The track reader stops at the chunk's end, so a bad event cannot read into the next
        // chunk; base turns its offsets into file offsets.
        Reader track(r.here(), chunkLength);
        // Cannot fail here, as has() was checked above.
        r.skip(chunkLength);

        uint64_t tick = 0;
        // Running status; 0 means none has been seen yet.
        uint8_t status = 0;
        // A track without an end-of-track event ends at its chunk's end.
        while (!track.atEnd()) {
            auto at = [&] { return base + track.offset(); };
            uint32_t delta;
            if (!track.vlq(delta)) return failAt(error, at(), "bad delta time");
            tick += delta;
            uint8_t b;
            if (!track.u8(b)) return failAt(error, at(), "missing event");
            if (b == 0xFF) {
                uint8_t type;
                uint32_t length;
                if (!track.u8(type) || !track.vlq(length) || !track.has(length))
                    return failAt(error, at(), "truncated meta event");
                const uint8_t* p = track.here();
                // Tempo is three big-endian bytes of microseconds per quarter note.
                if (type == 0x51 && length == 3) {
                    MetaChange& m = metas[tick];
                    m.hasTempo = true;
                    m.tempo = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    // As a source's `tempo 0`: no time passes in a quarter note.
                    if (m.tempo == 0) return failAt(error, at(), "tempo of 0 microseconds per quarter note");
                } else if (type == 0x58 && length == 4) {
                    // The denominator is stored as a power of two; limiting it to 7 keeps 1 <<
                    // p[1] within a byte (128).
                    if (p[1] > 7) return failAt(error, at(), "time-signature denominator out of range");
                    MetaChange& m = metas[tick];
                    m.hasSignature = true;
                    m.numerator = p[0];
                    m.denominator = uint8_t(1u << p[1]);
                    m.third = p[3];
                } else if (type == 0x2F) {
                    track.skip(length);
                    // Leaves any bytes after the end-of-track event unread; the outer reader has
                    // already moved past the chunk.
                    break;  // end of track
                }
                track.skip(length);
                status = 0;  // meta events cancel running status
                continue;
            }
            if (b == 0xF0 || b == 0xF7) {
                uint32_t length;
                if (!track.vlq(length) || !track.skip(length))
                    return failAt(error, at(), "truncated system-exclusive event");
                ++skippedOther;
                status = 0;
                continue;
            }
            // Other system messages (0xF1 to 0xFE) cannot be parsed by length here, so they are
            // rejected.
            if (b >= 0xF0) return failAt(error, at(), "system message in a track");

            uint8_t data1;
            // A status byte is followed by its first data byte; under running status the byte just
            // read is itself the first data byte.
            if (b & 0x80) {
                status = b;
                if (!track.u8(data1)) return failAt(error, at(), "truncated channel event");
            } else {
                if (!status) return failAt(error, at(), "data byte without a status");
                data1 = b;
            }
            const int kind = status >> 4;
            const int channel = status & 15;
            uint8_t data2 = 0;
            // Program change and channel pressure carry a single data byte.
            if (kind != 0xC && kind != 0xD && !track.u8(data2)) return failAt(error, at(), "truncated channel event");
            if ((data1 | data2) & 0x80) return failAt(error, at(), "data byte above 127");

            ChannelScore& ch = imported.channels[size_t(channel)];
            const uint32_t when = uint32_t(scale(tick));
            // The range check uses the 64-bit value; when is used only after it passes.
            if (scale(tick) > 0xFFFFFFFFull) return failAt(error, at(), "event time out of range");
            switch (kind) {
                case 0x8:
                    // A note-off keeps only its key, as a note of velocity 0; its release velocity
                    // is dropped.
                    ch.notes.push_back({when, data1, 0});
                    break;
                case 0x9:
                    ch.notes.push_back({when, data1, data2});
                    break;
                case 0xB:
                    // Controller n is stored at index n - 1.
                    if (data1 >= 1 && data1 <= kControllerCount)
                        ch.controllers[size_t(data1 - 1)].push_back({when, data2});
                    else
                        ++skippedControllers;
                    break;
                case 0xC:
                    ch.programs.push_back({when, data1});
                    break;
                case 0xE:
                    ch.bends.push_back({when, data1, data2});
                    break;
                default:
                    ++skippedOther;
                    // Reached by polyphonic aftertouch (0xA) and channel pressure (0xD).
                    break;  // aftertouch, channel pressure
            }
        }
    }

    // Merge the tracks' events into the song; a stable sort by tick keeps the file's order
    // for events at the same tick (tracks in file order).
    for (int c = 0; c < kChannelCount; ++c) {
        ChannelScore& dst = song.channels[size_t(c)];
        ChannelScore& src = imported.channels[size_t(c)];
        // Sorts a copy by tick and appends it after whatever the song already held; the combined
        // list is not sorted again.
        auto merge = [](auto& to, auto& from) {
            auto sorted = from;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return a.tick < b.tick; });
            to.insert(to.end(), sorted.begin(), sorted.end());
        };
        merge(dst.notes, src.notes);
        merge(dst.programs, src.programs);
        merge(dst.bends, src.bends);
        for (int k = 0; k < kControllerCount; ++k) merge(dst.controllers[size_t(k)], src.controllers[size_t(k)]);
    }

    if (options.takeTempoMap) {
        song.tempoMap.clear();
        TempoEntry current;  // 500000 us, 4/4 until the file says otherwise
        bool startWritten = false;
        // The map is walked in tick order and current carries the values forward, so each entry
        // restates what did not change.
        for (const auto& [tick, m] : metas) {
            if (m.hasTempo) current.microsPerQuarter = m.tempo;
            if (m.hasSignature) {
                current.numerator = m.numerator;
                current.denominator = m.denominator;
                current.third = m.third;
            }
            current.tick = uint32_t(scale(tick));
            // Several file ticks that round to tick 0 update the first entry instead of adding
            // more.
            if (current.tick == 0 && startWritten)
                song.tempoMap.back() = current;
            else
                song.tempoMap.push_back(current);
            startWritten = startWritten || current.tick == 0;
        }
        // With no changes at tick 0 in the file, a default entry is put first, so the map always
        // starts at tick 0.
        if (song.tempoMap.empty() || song.tempoMap.front().tick != 0) {
            TempoEntry first;
            song.tempoMap.insert(song.tempoMap.begin(), first);
        }
    }

    if (warnings) {
        if (skippedControllers)
            warnings->push_back(std::to_string(skippedControllers) +
                                " controller events outside controllers 1-7 skipped");
        if (skippedOther)
            warnings->push_back(std::to_string(skippedOther) + " aftertouch or system-exclusive events skipped");
    }
    return true;
}

}  // namespace songc
