/*
 * Compiles a line-based song source into a Song and, through compileSongFile, into encoded bytes.
 * Compiler::run splits each line into words and passes it to topLevel or, while a global, patch or
 * pattern block is open, to that block's handler until a lone 'end' closes the block. Top-level
 * lines fill the song's tempo map, patches, channel names and channel events. Patterns stay inside
 * the Compiler and reach a channel only when an 'at ... play' line copies them there. A MIDI score
 * named by a 'score' line or by the override is imported at once but merged only after every line
 * is read, so map and drum lines anywhere in the source apply to it. Patch and global parameter
 * names resolve to byte indices by their position in two fixed name lists.
 */
#include "tools/songc/songSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "tools/songc/midiImport.h"

namespace songc {
namespace {

// Bounds of the numbers that set lengths: a note length's numerator and
// denominator, and a pattern's `bars`.
constexpr long kMaxLengthTerm = 65536;
// Bounds patternBars_, so that patternBars_ times barTicks() in finishPattern stays far inside 64
// bits; a bars option above it is refused as a bad pattern option.
constexpr long kMaxBars = 100000;

// ---------------------------------------------------------------- parameter names

std::vector<std::string> buildPatchNames() {
    // A name's position in this list is its parameter index: pan is 0, transpose 1, osc1.wave 2,
    // and osc2.wave 8, since each oscillator adds six names. Inserting or reordering a name moves
    // every index after it, so stored patch bytes and raw route targets would then mean other
    // parameters. The list holds 84 names, with the patch parameters first and the channel
    // parameters after them.
    std::vector<std::string> names = {"pan", "transpose"};
    for (int o = 1; o <= 3; ++o)
        for (const char* p : {"wave", "mode", "coarse", "fine", "shape", "level"})
            names.push_back("osc" + std::to_string(o) + "." + p);
    for (int f = 1; f <= 2; ++f)
        for (const char* p : {"type", "cutoff", "resonance"}) names.push_back("filter" + std::to_string(f) + "." + p);
    names.push_back("filter.routing");
    names.push_back("filter.balance");
    for (const char* p : {"type", "drive", "a", "b"}) names.push_back(std::string("fx.") + p);
    for (int e = 1; e <= 2; ++e)
        for (const char* p : {"attack", "decay", "sustain", "slope", "release", "level"})
            names.push_back("env" + std::to_string(e) + "." + p);
    for (int l = 1; l <= 2; ++l)
        for (const char* p : {"wave", "sync", "oneshot", "rate", "phase", "polarity", "amount"})
            names.push_back("lfo" + std::to_string(l) + "." + p);
    names.push_back("phasereset");
    // Channel parameters.
    for (const char* p : {"volume", "reverb", "delay", "order", "bassboost"}) names.push_back(p);
    for (const char* p : {"type", "drive", "a", "b"}) names.push_back(std::string("insert.") + p);
    for (const char* p : {"mix", "feedback", "left", "right", "rate", "depth", "phase"})
        names.push_back(std::string("chorus.") + p);
    for (const char* p :
         {"mode", "stereo", "autogainoff", "lookahead", "threshold", "ratio", "attack", "makeup", "release"})
        names.push_back(std::string("comp.") + p);
    return names;
}

// Global indices also go by position: reverb.decay is 0, delay.mix 4 and master.highpass 11, with
// 22 names in all. The comp. names repeat the patch list's, but globalParameterIndex searches only
// this list, so the two never mix.
std::vector<std::string> buildGlobalNames() {
    std::vector<std::string> names;
    for (const char* p : {"decay", "damping", "lowcut", "input"}) names.push_back(std::string("reverb.") + p);
    for (const char* p : {"mix", "feedback", "left", "right", "rate", "depth", "phase"})
        names.push_back(std::string("delay.") + p);
    names.push_back("master.highpass");
    names.push_back("master.lowpass");
    for (const char* p :
         {"mode", "stereo", "autogainoff", "lookahead", "threshold", "ratio", "attack", "makeup", "release"})
        names.push_back(std::string("comp.") + p);
    return names;
}

const std::vector<std::string>& patchNames() {
    // Built on the first call and reused after that; a function-local static is initialised once,
    // even with concurrent callers.
    static const std::vector<std::string> names = buildPatchNames();
    return names;
}
const std::vector<std::string>& globalNames() {
    static const std::vector<std::string> names = buildGlobalNames();
    return names;
}

// Linear search that returns the position of the first match, or -1, which every caller treats as
// an unknown name.
int indexIn(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

// Starts every parameter at 0, then sets the centred ones to 64, the envelope levels to 128 and
// volume to 100. Every name used here is in patchNames(), so none of these lookups yields -1. A
// patch line starts from this patch, or from a copy of another patch after 'like'.
Patch defaultPatch() {
    Patch p;
    p.params.fill(0);
    for (const char* n :
         {"pan", "transpose", "osc1.coarse", "osc1.fine", "osc1.shape", "osc2.coarse", "osc2.fine", "osc2.shape",
          "osc3.coarse", "osc3.fine", "osc3.shape", "filter.balance", "env1.slope", "env2.slope", "chorus.mix"})
        p.params[size_t(patchParameterIndex(n))] = 64;
    p.params[size_t(patchParameterIndex("env1.level"))] = 128;
    p.params[size_t(patchParameterIndex("env2.level"))] = 128;
    p.params[size_t(patchParameterIndex("volume"))] = 100;
    p.maxVoices = 8;
    return p;
}

// Reads a whole file. False with the reason ("is a directory", the system's message)
// when it cannot.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    // The stat check runs before fopen, so a directory is reported with the exact text that
    // callers compare against, and not as whatever error the open or read would give. Bytes are
    // appended to the string, so callers pass an empty one.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        why = "is a directory";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    // Reads in 64 KiB pieces until fread returns 0. ferror then tells a read failure apart from a
    // normal end of file, and errno is read for the message before fclose can change it.
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    const bool ok = !std::ferror(f);
    if (!ok) why = std::strerror(errno);
    std::fclose(f);
    return ok;
}

// Names the modulation sources 0 to 12. Any other word gives -1, after which patchLine accepts a
// raw source byte 0-255 instead.
int routeSource(const std::string& name) {
    static const std::map<std::string, int> sources = {
        {"velocity", 0}, {"cc1", 1},  {"cc2", 2},  {"cc3", 3},   {"cc4", 4},   {"cc5", 5}, {"cc6", 6},
        {"cc7", 7},      {"env1", 8}, {"env2", 9}, {"lfo1", 10}, {"lfo2", 11}, {"key", 12}};
    auto it = sources.find(name);
    return it == sources.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- lexing helpers

// A whole number that fits a long; one that does not is refused like any other
// malformed number (and so reported with its line), never clamped.
bool parseInt(const std::string& s, long& v) {
    // An empty string is refused first, because strtol would leave end at the terminator and pass
    // it as 0. strtol also accepts leading spaces and a sign, so '+32' reads as 32, which the
    // route amount relies on; '12x' fails because end stops at 'x'. errno is cleared first so that
    // ERANGE is known to come from this call.
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0' && errno != ERANGE;
}

// strtod takes exponents and words such as inf or nan, and isfinite refuses the last two. So '1e3'
// passes as 1000, while 'inf' counts as malformed.
bool parseNumber(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0' && std::isfinite(v);
}

// Splits a line into words; double quotes group a word, and a '#' that begins a word
// starts a comment (inside a word it is a sharp, as in f#4).
bool tokenize(const std::string& line, std::vector<std::string>& words, std::string& error) {
    // A quoted word is stored with its opening quote and without the closing one, so "ab c"
    // becomes the word "ab c without its closing mark; isQuoted recognises it and callers strip
    // the mark with substr(1). A quote inside a plain word is an ordinary character. Text right
    // after a closing quote starts a new word even with no space. Words are never empty: an empty
    // pair of quotes still yields the single quote mark.
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // This is reached only at the start of a word, so f#4 stays one word, while '# text' or
        // 'c4 #x' ends the line there.
        if (c == '#') break;
        if (c == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                error = "unterminated string";
                return false;
            }
            words.push_back("\"" + line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        words.push_back(line.substr(i, j - i));
        i = j;
    }
    return true;
}

bool isQuoted(const std::string& w) { return !w.empty() && w[0] == '"'; }

// Note name such as c4, f#3, bb2 (c4 = 60).
bool parseNoteName(const std::string& s, int& note) {
    // Pitch class of each letter counted up from c, indexed by the letter minus 'a'.
    static const int pitch[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    if (s.size() < 2) return false;
    const char letter = char(std::tolower(static_cast<unsigned char>(s[0])));
    if (letter < 'a' || letter > 'g') return false;
    int pc = pitch[letter - 'a'];
    size_t i = 1;
    // An accidental is taken only when something follows it, so 'b4' is the note b in octave 4,
    // while 'bb2' is b flat 2. Example: f#3 gives pitch class 5+1 = 6 and note 12*(3+1)+6 = 54,
    // and cb0 gives 12-1 = 11.
    if (i + 1 < s.size() && (s[i] == '#' || s[i] == 'b')) {
        pc += s[i] == '#' ? 1 : -1;
        ++i;
    }
    long octave;
    // The octave must start with a digit, so a sign is refused and no octave below 0 can be
    // written. c0 is 12, and cb0 at 11 is the lowest note a name reaches.
    if (!std::isdigit(static_cast<unsigned char>(s[i])) || !parseInt(s.substr(i), octave)) return false;
    // Octaves 0-9 (and c10 up to g10, which is past 127 anyway): checked before
    // any arithmetic, so that no octave wraps around into the note range.
    if (octave > 10) return false;
    note = int(12 * (octave + 1)) + pc;
    return note >= 0 && note <= 127;
}

// ---------------------------------------------------------------- the compiler

// General MIDI's channel 10, counted from 0.
constexpr int kGeneralMidiDrumChannel = 9;
// What a drum map plays without a pitch.
constexpr int kDefaultDrumPitch = 60;

// One event of a pattern. tick counts from the pattern's start, and play adds the play position to
// it.
struct PatternNote {
    uint32_t tick;
    int note;
    int velocity;  // 0 = release
};

// length is where the pattern's cursor stood at 'end', so repeats and following items start that
// many ticks later. Events are in the order the steps were written.
struct Pattern {
    uint32_t length = 0;
    std::vector<PatternNote> events;
};

// Holds all parse state for one source. run feeds it line by line, and block_ says which handler
// gets the next line. The song and the message list belong to the caller and are held by
// reference.
class Compiler {
public:
    Compiler(const std::string& fileName, Song& song, std::vector<std::string>& messages, const SourceOptions& options)
        : file_(fileName), song_(song), messages_(messages), options_(options) {
        // Channel 9 is the score's drum channel until a drums line replaces the whole set.
        drumChannels_[kGeneralMidiDrumChannel] = true;
    }

    bool run(const std::string& text);

private:
    enum class Block { None, Global, Patch, Pattern };

    // Records the message and marks the compile as failed, but lets parsing go on, so one run
    // reports every bad line; run returns false at the end.
    void error(const std::string& message) {
        messages_.push_back(where() + message);
        failed_ = true;
    }
    void warning(const std::string& message) { messages_.push_back(where() + "warning: " + message); }
    // "file:line: ", or "file: " for findings that belong to no line (a --midi import).
    std::string where() const { return line_ > 0 ? file_ + ":" + std::to_string(line_) + ": " : file_ + ": "; }

    void topLevel(const std::vector<std::string>& w);
    void globalLine(const std::vector<std::string>& w);
    void patchLine(const std::vector<std::string>& w);
    void patternLine(const std::vector<std::string>& w);
    void finishPattern();
    void atLine(const std::vector<std::string>& w);
    void importScore(const std::string& path);
    void mapLine(const std::vector<std::string>& w);
    void drumLine(const std::vector<std::string>& w);
    void drumsLine(const std::vector<std::string>& w);
    void splitDrums(std::array<ChannelScore, kChannelCount>& extra);
    int patchNumber(const std::string& s) const;
    void takeScore();

    bool byteValue(const std::string& s, uint8_t& v);
    bool position(const std::string& s, uint32_t& tick);
    bool duration(const std::string& s, uint32_t& ticks);
    bool channel(const std::string& s, int& ch);
    uint32_t barTicks() const;
    bool ensureTiming();

    std::string file_;
    Song& song_;
    std::vector<std::string>& messages_;
    // Held as a copy, so midiOverride and baseDirectory stay fixed for the whole run.
    SourceOptions options_;
    int line_ = 0;
    bool failed_ = false;
    // Set by the first tempo line, which clears the map once; later tempo lines add to it. A
    // merged score's map overrides it, with a warning.
    bool tempoDeclared_ = false;
    // Together with timingUsed_, this decides whether an imported score may bring its own
    // resolution.
    bool ticksDeclared_ = false;
    bool scoreImported_ = false;
    Song score_;                     // an imported score, merged once every line is read
    std::string scoreName_;          // its file, for the messages about it
    int scoreLine_ = 0;              // the line that named it (0 for --midi)
    std::map<int, int> programMap_;  // file program -> patch number (map N PATCH)
    int fallbackPatch_ = -1;         // map other PATCH
    struct DrumSound {
        int patch;
        int pitch;
    };
    std::map<int, DrumSound> drumMap_;                // drum note -> patch and pitch (drum N PATCH [PITCH])
    std::array<bool, kChannelCount> drumChannels_{};  // the score's drum channels (drums C ...)
    // Set by any position or length conversion, even one that fails. After that, a ticks line
    // warns, and an import keeps the current resolution.
    bool timingUsed_ = false;
    // True once any line holds a word; a source made only of blank lines and comments fails as
    // empty.
    bool sawStatement_ = false;

    Block block_ = Block::None;
    // The line of the open block's header, used for the unclosed-block error.
    int blockLine_ = 0;
    Patch* patch_ = nullptr;
    // Index into song_.patches of the patch that patchLine fills; each patch line sets it.
    int patchNumber_ = -1;

    // Pattern under construction.
    std::string patternName_;
    Pattern pattern_;
    // Ticks the cursor moves per step; the default is a quarter note divided by four.
    uint32_t step_ = 0;
    int patternVelocity_ = 100;
    // The pitch played by x and X, or -1 when the pattern named none.
    int patternNote_ = -1;
    // The number of bars the pattern must last, checked at 'end', or -1 when not given.
    long patternBars_ = -1;
    // The tick within the pattern where the next step starts.
    uint32_t cursor_ = 0;
    // Notes started by the last note step and not yet released. The next note step, a '-' or 'end'
    // releases them at the cursor.
    std::vector<int> sounding_;

    // Finished patterns by name, looked up by play lines, so a pattern must be defined before a
    // line plays it.
    std::map<std::string, Pattern> patterns_;
    std::map<std::string, int> channelNames_;
    std::map<std::string, int> patchByName_;
};

// Parses 0-255 into v. On failure it reports the error itself and leaves v untouched, so callers
// only need to return.
bool Compiler::byteValue(const std::string& s, uint8_t& v) {
    long n;
    if (!parseInt(s, n) || n < 0 || n > 255) {
        error("expected a value 0-255, got '" + s + "'");
        return false;
    }
    v = uint8_t(n);
    return true;
}

// Counts the ticks in one bar from the first tempo entry's time signature only, so later signature
// changes do not alter bar lengths here; a zero denominator counts as 4. Example: at 96 ticks per
// quarter, 3/4 gives 96*3*4/4 = 288, and 6/8 also gives 288. Integer division truncates: at 10
// ticks per quarter, 3/16 gives 120/16, cut to 7.
uint32_t Compiler::barTicks() const {
    const TempoEntry first = song_.tempoMap.empty() ? TempoEntry{} : song_.tempoMap.front();
    const uint32_t den = first.denominator ? first.denominator : 4;
    return song_.ticksPerQuarter * first.numerator * 4 / den;
}

// Every position and length conversion passes through here, so timing is marked as used even when
// the check fails. A zero resolution would divide by zero in the seconds walk.
bool Compiler::ensureTiming() {
    timingUsed_ = true;
    if (song_.ticksPerQuarter == 0) {
        error("ticks per quarter note is 0");
        return false;
    }
    return true;
}

// Accepts three forms: SECONDSs, rounded to the nearest tick; BAR; and BAR:BEAT. Bars and beats
// count from 1, and beats are always quarter notes, whatever the time signature.
bool Compiler::position(const std::string& s, uint32_t& tick) {
    if (!ensureTiming()) return false;
    double value;
    // The size check keeps a bare 's' out. A word such as 'abs', which is not a number before its
    // s, falls through to the bar form and fails there.
    if (s.size() > 1 && s.back() == 's' && parseNumber(s.substr(0, s.size() - 1), value)) {
        if (value < 0) {
            error("negative time '" + s + "'");
            return false;
        }
        // Walk the tempo map: each entry holds from its tick to the next.
        std::vector<TempoEntry> map = song_.tempoMap;
        if (map.empty() || map.front().tick != 0) map.insert(map.begin(), TempoEntry{});
        double remaining = value * 1e6;  // microseconds
        // Each entry's span is used up in turn. The last entry has no end, so at the latest the
        // remaining time lands in it. Example: at 96 ticks per quarter and 500000 us per quarter,
        // a tick lasts 5208.3 us, so 1.5s gives 1500000/5208.3 = 288 ticks.
        for (size_t i = 0; i < map.size(); ++i) {
            const double usPerTick = double(map[i].microsPerQuarter) / song_.ticksPerQuarter;
            if (i + 1 < map.size()) {
                const double span = double(map[i + 1].tick - map[i].tick) * usPerTick;
                if (remaining >= span) {
                    remaining -= span;
                    continue;
                }
            }
            const double t = map[i].tick + remaining / usPerTick;
            // 4e9 stays under the 32-bit tick limit of about 4.29e9; past it, the loop breaks out
            // to the range error.
            if (t > 4e9) break;
            tick = uint32_t(std::lround(t));
            return true;
        }
        error("time '" + s + "' out of range");
        return false;
    }
    long bar = 0;
    double beat = 1;
    const size_t colon = s.find(':');
    // With no colon, substr(0, npos) is the whole word and beat stays 1, so '3' means the first
    // beat of bar 3.
    if (!parseInt(s.substr(0, colon), bar) || (colon != std::string::npos && !parseNumber(s.substr(colon + 1), beat)) ||
        bar < 1 || beat < 1) {
        error("expected a position BAR, BAR:BEAT or SECONDSs, got '" + s + "'");
        return false;
    }
    // Example: at 96 ticks per quarter in 4/4, '3:2.5' gives 2*384 + 1.5*96 = 912. A fractional
    // beat must land on a whole tick: '1:1.3' would give 28.8 and is refused.
    const double t = double(bar - 1) * barTicks() + (beat - 1) * song_.ticksPerQuarter;
    if (t > 4e9 || std::fabs(t - std::round(t)) > 1e-6) {
        error("position '" + s + "' does not fall on a tick");
        return false;
    }
    tick = uint32_t(std::lround(t));
    return true;
}

// Reads NUM/DEN as a fraction of a whole note of four quarters. Example: at 96 ticks per quarter,
// 1/16 gives 384/16 = 24 ticks and 3/8 gives 144, while 1/7 leaves a remainder and is refused.
// Even the largest 32-bit resolution times 4 times 65536 stays below 2^50, so the 64-bit product
// cannot overflow; the last check keeps the result within 32 bits.
bool Compiler::duration(const std::string& s, uint32_t& ticks) {
    if (!ensureTiming()) return false;
    const size_t slash = s.find('/');
    long num = 0, den = 1;
    if (slash == std::string::npos || !parseInt(s.substr(0, slash), num) || !parseInt(s.substr(slash + 1), den) ||
        num <= 0 || den <= 0) {
        error("expected a note length such as 1/16, got '" + s + "'");
        return false;
    }
    if (num > kMaxLengthTerm || den > kMaxLengthTerm) {
        error("note length " + s + " out of range (numerator and denominator at most " +
              std::to_string(kMaxLengthTerm) + ")");
        return false;
    }
    const uint64_t whole = uint64_t(song_.ticksPerQuarter) * 4 * uint64_t(num);
    if (whole % uint64_t(den) != 0) {
        error("note length " + s + " is not a whole number of ticks");
        return false;
    }
    if (whole / uint64_t(den) > 0xFFFFFFFFull) {
        error("note length " + s + " out of range");
        return false;
    }
    ticks = uint32_t(whole / uint64_t(den));
    return true;
}

// Names from 'channel N NAME' are looked up first, so a name that looks like a number shadows that
// number. Otherwise the word must be a number from 0 to kChannelCount-1.
bool Compiler::channel(const std::string& s, int& ch) {
    auto it = channelNames_.find(s);
    if (it != channelNames_.end()) {
        ch = it->second;
        return true;
    }
    long n;
    if (!parseInt(s, n) || n < 0 || n >= kChannelCount) {
        error("unknown channel '" + s + "'");
        return false;
    }
    ch = int(n);
    return true;
}

// A relative path is taken from the source file's directory, and a path starting with '/' is used
// as it is. With no base directory, a relative path stays as written.
void Compiler::importScore(const std::string& path) {
    std::string full = path;
    if (!options_.baseDirectory.empty() && !path.empty() && path[0] != '/') full = options_.baseDirectory + "/" + path;
    std::string text, why;
    if (!readWholeFile(full, text, why)) {
        error(why == "is a directory" ? "score '" + full + "' is a directory"
                                      : "cannot read score '" + full + "': " + why);
        return;
    }
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    // Read into a score of its own: its programs are mapped onto the source's patches
    // and its tempo map replaces the source's once the whole source is read.
    Song score;
    score.ticksPerQuarter = song_.ticksPerQuarter;
    std::string err;
    std::vector<std::string> warnings;
    MidiImportOptions opts;
    // The file's own resolution keeps every time exact, unless the source chose one or
    // has already placed something with the current one.
    opts.takeResolution = !ticksDeclared_ && !timingUsed_;
    if (!importMidi(bytes.data(), bytes.size(), score, &err, &warnings, opts)) {
        error(full + ": " + err);
        return;
    }
    // Whatever resolution the import settled on becomes the source's, so lines after the score
    // line convert their positions with it.
    song_.ticksPerQuarter = score.ticksPerQuarter;
    for (const auto& w : warnings) warning(full + ": " + w);
    // A second score replaces the first one entirely; only the last score is merged.
    score_ = std::move(score);
    scoreName_ = full;
    scoreLine_ = line_;
    scoreImported_ = true;
}

// Tries a patch name first, then a number naming a defined patch, and returns -1 otherwise. So map
// and drum lines can reach only patches defined on earlier lines.
int Compiler::patchNumber(const std::string& s) const {
    auto it = patchByName_.find(s);
    if (it != patchByName_.end()) return it->second;
    long n;
    if (parseInt(s, n) && n >= 0 && size_t(n) < song_.patches.size() && song_.patches[size_t(n)].defined) return int(n);
    return -1;
}

// map PROGRAM PATCH: the score's program number plays that patch; map other PATCH: so
// does every program that has neither a map nor a patch of its own number.
void Compiler::mapLine(const std::vector<std::string>& w) {
    long program = -1;
    // 'other' skips the number check and leaves program at -1; any other second word must be a
    // number from 0 to 127.
    if (w.size() != 3 || (w[1] != "other" && (!parseInt(w[1], program) || program < 0 || program > 127))) {
        error("usage: map PROGRAM(0-127) PATCH, or map other PATCH");
        return;
    }
    const int patch = patchNumber(w[2]);
    if (patch < 0) {
        error("unknown patch '" + w[2] + "' (define patches before mapping onto them)");
        return;
    }
    // A later map line for the same program, or a second 'map other', overrides the earlier one.
    if (w[1] == "other")
        fallbackPatch_ = patch;
    else
        programMap_[int(program)] = patch;
}

// drum NOTE PATCH [PITCH]: a drum note of the score plays PATCH at PITCH (default c4).
void Compiler::drumLine(const std::vector<std::string>& w) {
    long note = -1, n = -1;
    int pitch = kDefaultDrumPitch;
    // True when no pitch is given, in which case pitch keeps 60. Otherwise the pitch is a note
    // name or a number 0-127, and the comma expression stores the number in pitch as the test
    // passes. Example: 'drum 36 kick' maps note 36 to kick at 60, and 'drum 38 snare d4' maps note
    // 38 to snare at 62.
    const bool pitchOk = w.size() != 4 || parseNoteName(w[3], pitch) ||
                         (parseInt(w[3], n) && n >= 0 && n <= 127 && (pitch = int(n), true));
    if ((w.size() != 3 && w.size() != 4) || !parseInt(w[1], note) || note < 0 || note > 127 || !pitchOk) {
        error("usage: drum NOTE(0-127) PATCH [PITCH]");
        return;
    }
    const int patch = patchNumber(w[2]);
    if (patch < 0) {
        error("unknown patch '" + w[2] + "' (define patches before mapping onto them)");
        return;
    }
    // A later drum line for the same note replaces the earlier one.
    drumMap_[int(note)] = DrumSound{patch, pitch};
}

// drums C ...: the score's drum channels (0-15; default 9, General MIDI's channel 10);
// drums none: no drum channel.
void Compiler::drumsLine(const std::vector<std::string>& w) {
    // The new set is built apart, so a bad word leaves the previous set in force. 'drums none'
    // leaves every entry false, while 'none' among channel numbers is refused. A repeated channel
    // does no harm.
    std::array<bool, kChannelCount> channels{};
    bool ok = w.size() >= 2;
    if (ok && !(w.size() == 2 && w[1] == "none")) {
        for (size_t i = 1; i < w.size(); ++i) {
            long n;
            if (!parseInt(w[i], n) || n < 0 || n >= kChannelCount)
                ok = false;
            else
                channels[size_t(n)] = true;
        }
    }
    if (!ok) {
        error("usage: drums CHANNEL(0-15)... or drums none");
        return;
    }
    drumChannels_ = channels;
}

// Takes the notes of the score's drum channels apart: each drum note plays its mapped
// patch at its pitch on a channel of that patch's own (the drum channel itself first,
// then the free channels from 14 down; 15 is the speech channel). The drum channels'
// controllers and bends go to each of their patches' channels; their program changes
// (drum kits) are dropped. Unmapped notes are left out with one warning per note.
void Compiler::splitDrums(std::array<ChannelScore, kChannelCount>& extra) {
    // A channel is busy when the source already wrote notes on it, or when the score plays
    // non-drum notes there. The score's own drum channels count as free, since their notes are
    // moved off below.
    std::array<bool, kChannelCount> busy{};
    for (int c = 0; c < kChannelCount; ++c)
        busy[size_t(c)] = !song_.channels[size_t(c)].notes.empty() ||
                          (!drumChannels_[size_t(c)] && !score_.channels[size_t(c)].notes.empty());
    // The last channel is never given to a drum patch.
    busy[kChannelCount - 1] = true;
    // Shared by all drum channels, so a patch heard on two of them still gets a single channel.
    std::map<int, int> channelOfPatch;
    std::map<int, size_t> unmapped;  // drum note -> notes left out
    for (int d = 0; d < kChannelCount; ++d) {
        ChannelScore& drums = score_.channels[size_t(d)];
        if (!drumChannels_[size_t(d)] || drums.notes.empty()) continue;
        std::vector<int> used;  // this drum channel's patch channels
        for (const NoteEvent& e : drums.notes) {
            auto mapped = drumMap_.find(e.note);
            if (mapped == drumMap_.end()) {
                ++unmapped[e.note];
                continue;
            }
            const int patch = mapped->second.patch;
            auto known = channelOfPatch.find(patch);
            int channel = known == channelOfPatch.end() ? -1 : known->second;
            if (channel < 0) {
                // The drum channel itself is tried first, then channels from kChannelCount-2
                // downwards. Example: with nothing else playing, the first patch met takes the
                // drum channel, the second takes kChannelCount-2, and the third the channel below
                // that.
                if (extra[size_t(d)].notes.empty() && !busy[size_t(d)]) channel = d;
                for (int c = kChannelCount - 2; channel < 0 && c >= 0; --c)
                    if (!busy[size_t(c)] && extra[size_t(c)].notes.empty()) channel = c;
                if (channel < 0) {
                    error(scoreName_ + ": no free channel left for the drum patch '" +
                          song_.patches[size_t(patch)].name + "' (a song has 16 channels, 15 speaks)");
                    return;
                }
                busy[size_t(channel)] = true;
                channelOfPatch[patch] = channel;
                // The new channel selects the patch at tick 0, with the patch index as the program
                // value.
                extra[size_t(channel)].programs.push_back(ValueEvent{0, uint8_t(patch)});
            }
            if (std::find(used.begin(), used.end(), channel) == used.end()) used.push_back(channel);
            // The note keeps its tick and velocity, releases included, but takes the mapped pitch.
            extra[size_t(channel)].notes.push_back(NoteEvent{e.tick, uint8_t(mapped->second.pitch), e.velocity});
        }
        // Only the channels that this drum channel fed receive its bends and controllers, so each
        // copy keeps the expression of the notes it plays.
        for (int channel : used) {
            ChannelScore& to = extra[size_t(channel)];
            to.bends.insert(to.bends.end(), drums.bends.begin(), drums.bends.end());
            for (int k = 0; k < kControllerCount; ++k)
                to.controllers[size_t(k)].insert(to.controllers[size_t(k)].end(), drums.controllers[size_t(k)].begin(),
                                                 drums.controllers[size_t(k)].end());
        }
        // Emptied so that takeScore does not merge its notes again, nor its program changes.
        drums = ChannelScore{};
    }
    // Gives one warning per unmapped drum note, with the number of events that were left out for
    // it.
    for (const auto& [note, count] : unmapped)
        warning(scoreName_ + ": drum note " + std::to_string(note) + " has no drum map; its " + std::to_string(count) +
                " note event" + (count == 1 ? " is" : "s are") + " left out (drum " + std::to_string(note) +
                " PATCH plays it)");
}

// Merges the imported score: its tempo map, and its events with every program change
// turned into a patch of the source.
void Compiler::takeScore() {
    // Messages from here on point at the score line. For an override, scoreLine_ is 0, so they
    // carry only the file name.
    line_ = scoreLine_;
    if (tempoDeclared_) warning("the score's tempo map replaces the source's tempo lines");
    // The score's tempo map is copied whole, discarding every tempo line of the source.
    song_.tempoMap = score_.tempoMap;

    // Where no map and no patch of its own number serve a program, the fallback does:
    // `map other`, else the lowest-numbered patch.
    int fallback = fallbackPatch_;
    // Picks the lowest-numbered defined patch when no 'map other' was given; it stays -1 when the
    // source defines no patch.
    for (size_t p = 0; fallback < 0 && p < song_.patches.size(); ++p)
        if (song_.patches[p].defined) fallback = int(p);
    std::map<int, int> chosen;  // program -> patch, decided once per program
    // Decides each program's patch on first use and caches it, so the warning or error for a
    // program appears once, however many changes select it. The order is a map line first, then a
    // patch of the same number, then the fallback.
    auto patchFor = [&](int program) -> int {
        auto known = chosen.find(program);
        if (known != chosen.end()) return known->second;
        int patch = -1;
        auto mapped = programMap_.find(program);
        if (mapped != programMap_.end()) {
            patch = mapped->second;
        } else if (size_t(program) < song_.patches.size() && song_.patches[size_t(program)].defined) {
            patch = program;
        } else if (fallback < 0) {
            // The program keeps its old value, since the caller rewrites a value only when a patch
            // is found.
            error("the score selects program " + std::to_string(program) + ", and the source defines no patch");
        } else {
            patch = fallback;
            warning(scoreName_ + ": program " + std::to_string(program) + " has no patch; it plays patch " +
                    std::to_string(fallback) + " '" + song_.patches[size_t(fallback)].name + "' (map " +
                    std::to_string(program) + " PATCH chooses another)");
        }
        chosen[program] = patch;
        return patch;
    };

    std::array<ChannelScore, kChannelCount> drums;
    // Drum notes are split out before the regular channels are merged. Their channel choice
    // already counts the channels that the score's other notes will fill.
    splitDrums(drums);
    for (int c = 0; c < kChannelCount; ++c) {
        ChannelScore& from = drums[size_t(c)];
        ChannelScore& to = song_.channels[size_t(c)];
        // Appended after whatever the source put on the channel. Nothing is sorted here, and run's
        // note sort is skipped when a score was imported.
        auto append = [](auto& list, const auto& more) { list.insert(list.end(), more.begin(), more.end()); };
        append(to.notes, from.notes);
        append(to.programs, from.programs);
        append(to.bends, from.bends);
        for (int k = 0; k < kControllerCount; ++k) append(to.controllers[size_t(k)], from.controllers[size_t(k)]);
    }

    // Channels without notes, including the emptied drum channels, add nothing, not even their
    // controllers or program changes.
    for (int c = 0; c < kChannelCount; ++c) {
        ChannelScore& from = score_.channels[size_t(c)];
        if (from.notes.empty()) continue;
        // A channel plays program 0 until the file selects another; say so, so that
        // the program is mapped like every other.
        if (from.programs.empty() || from.programs.front().tick > from.notes.front().tick)
            from.programs.insert(from.programs.begin(), ValueEvent{0, 0});
        for (ValueEvent& e : from.programs) {
            const int patch = patchFor(e.value);
            // From here on, program values are the source's patch numbers, not the file's program
            // numbers.
            if (patch >= 0) e.value = uint8_t(patch);
        }
        ChannelScore& to = song_.channels[size_t(c)];
        to.notes.insert(to.notes.end(), from.notes.begin(), from.notes.end());
        to.programs.insert(to.programs.end(), from.programs.begin(), from.programs.end());
        to.bends.insert(to.bends.end(), from.bends.begin(), from.bends.end());
        for (int k = 0; k < kControllerCount; ++k)
            to.controllers[size_t(k)].insert(to.controllers[size_t(k)].end(), from.controllers[size_t(k)].begin(),
                                             from.controllers[size_t(k)].end());
    }
}

// Handles a line outside any block. A statement that opens a block sets block_ and blockLine_, and
// run sends the lines after it to that block's handler.
void Compiler::topLevel(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (cmd == "ticks") {
        long n;
        // The resolution is 1-65535 ticks per quarter note. Changing it after conversions warns,
        // because earlier ticks were computed with the old value.
        if (w.size() != 2 || !parseInt(w[1], n) || n <= 0 || n > 0xFFFF) {
            error("usage: ticks N (1-65535)");
            return;
        }
        if (timingUsed_) warning("ticks changed after positions were converted");
        song_.ticksPerQuarter = uint32_t(n);
        ticksDeclared_ = true;
    } else if (cmd == "tempo") {
        TempoEntry e;
        long us;
        // The tempo must be positive and fit in 24 bits, the size of a MIDI tempo value.
        if (w.size() < 2 || !parseInt(w[1], us) || us <= 0 || us > 0xFFFFFF) {
            error("usage: tempo MICROSECONDS [NUM/DEN [THIRD]] [at POS]");
            return;
        }
        e.microsPerQuarter = uint32_t(us);
        size_t i = 2;
        // Any word other than 'at' after the tempo is read as NUM/DEN, each 1-255, optionally
        // followed by one more byte that is stored as third. Example: 'tempo 500000 3/4 at 5' sets
        // 3/4 from bar 5.
        if (i < w.size() && w[i] != "at") {
            const size_t slash = w[i].find('/');
            long num, den;
            if (slash == std::string::npos || !parseInt(w[i].substr(0, slash), num) ||
                !parseInt(w[i].substr(slash + 1), den) || num < 1 || num > 255 || den < 1 || den > 255) {
                error("expected a time signature such as 4/4, got '" + w[i] + "'");
                return;
            }
            e.numerator = uint8_t(num);
            e.denominator = uint8_t(den);
            ++i;
            if (i < w.size() && w[i] != "at" && !byteValue(w[i++], e.third)) return;
        }
        if (i < w.size()) {
            if (w[i] != "at" || i + 2 != w.size()) {
                error("usage: tempo MICROSECONDS [NUM/DEN [THIRD]] [at POS]");
                return;
            }
            // The position is converted with the tempo map as it stands before this entry is
            // added.
            if (!position(w[i + 1], e.tick)) return;
        }
        // The first tempo line discards whatever map the song held, and later lines add to it. The
        // stable sort keeps entries at the same tick in source order.
        if (!tempoDeclared_) song_.tempoMap.clear();  // drop an imported map
        tempoDeclared_ = true;
        song_.tempoMap.push_back(e);
        std::stable_sort(song_.tempoMap.begin(), song_.tempoMap.end(),
                         [](const TempoEntry& a, const TempoEntry& b) { return a.tick < b.tick; });
    } else if (cmd == "score") {
        if (w.size() != 2 || !isQuoted(w[1])) {
            error("usage: score \"FILE.mid\"");
            return;
        }
        // With an override file this line is ignored, and run imports the override after all lines
        // instead.
        if (options_.midiOverride.empty()) importScore(w[1].substr(1));
    } else if (cmd == "map") {
        mapLine(w);
    } else if (cmd == "drum") {
        drumLine(w);
    } else if (cmd == "drums") {
        drumsLine(w);
    } else if (cmd == "channel") {
        long n;
        if (w.size() != 3 || !parseInt(w[1], n) || n < 0 || n >= kChannelCount) {
            error("usage: channel N NAME (N = 0-15)");
            return;
        }
        // A repeated name is rebound to the new channel; names take effect only on later lines.
        channelNames_[w[2]] = int(n);
    } else if (cmd == "text") {
        if (w.size() != 2 || !isQuoted(w[1])) {
            error("usage: text \"PHONEMES\"");
            return;
        }
        // Drops the opening quote mark that tokenize keeps.
        song_.texts.push_back(w[1].substr(1));
    } else if (cmd == "global") {
        if (w.size() != 1) {
            error("usage: global");
            return;
        }
        // The first global block starts from the neutral values, and later global blocks edit the
        // same bytes.
        if (song_.globals.empty()) song_.globals = neutralGlobalBlock();
        block_ = Block::Global;
        blockLine_ = line_;
    } else if (cmd == "patch") {
        long n;
        if ((w.size() != 3 && w.size() != 5) || !parseInt(w[1], n) || n < 0 || n > 127 ||
            (w.size() == 5 && w[3] != "like")) {
            error("usage: patch PROGRAM NAME [like PATCH]");
            return;
        }
        // Grows the patch list so that index n exists; numbers that were skipped stay undefined.
        if (size_t(n) >= song_.patches.size()) song_.patches.resize(size_t(n) + 1);
        Patch& p = song_.patches[size_t(n)];
        // A redefinition is reported but still replaces the old patch, so parsing can go on.
        if (p.defined) error("patch " + std::to_string(n) + " is defined twice");
        p = defaultPatch();
        // 'like' copies the whole other patch, its routes and voices included; the name and the
        // defined flag are then set anew below.
        if (w.size() == 5) {
            auto it = patchByName_.find(w[4]);
            long other = -1;
            if (it != patchByName_.end())
                other = it->second;
            else if (!parseInt(w[4], other) || other < 0 || size_t(other) >= song_.patches.size() ||
                     !song_.patches[size_t(other)].defined)
                other = -1;
            if (other < 0)
                error("unknown patch '" + w[4] + "' after like");
            else
                p = song_.patches[size_t(other)];
        }
        p.defined = true;
        p.name = w[2];
        // A reused name is reported, and from then on the name refers to the newest patch.
        if (patchByName_.count(w[2])) error("patch name '" + w[2] + "' is used twice");
        patchByName_[w[2]] = int(n);
        patchNumber_ = int(n);
        block_ = Block::Patch;
        blockLine_ = line_;
    } else if (cmd == "pattern") {
        // Option pairs follow the name, so the word count must be even.
        if (w.size() < 2 || w.size() % 2 != 0) {
            error("usage: pattern NAME [step 1/16] [velocity V] [note NOTE] [bars N]");
            return;
        }
        patternName_ = w[1];
        // 'rest' is reserved because play lines treat it as a silent bar.
        if (patterns_.count(patternName_) || patternName_ == "rest")
            error("pattern '" + patternName_ + "' is defined twice");
        pattern_ = Pattern{};
        // The default step is a sixteenth, a quarter divided by four: 24 ticks at 96 per quarter,
        // using the resolution in force at this line.
        step_ = song_.ticksPerQuarter / 4;
        patternVelocity_ = 100;
        patternNote_ = -1;
        patternBars_ = -1;
        cursor_ = 0;
        sounding_.clear();
        // Each pair is checked on its own: a bad pair is reported and the next pair is still read.
        // duration reports a bad step length itself.
        for (size_t i = 2; i + 1 < w.size(); i += 2) {
            long n;
            if (w[i] == "step")
                duration(w[i + 1], step_);
            else if (w[i] == "velocity" && parseInt(w[i + 1], n) && n >= 1 && n <= 127)
                patternVelocity_ = int(n);
            else if (w[i] == "note" && parseNoteName(w[i + 1], patternNote_)) {
            } else if (w[i] == "bars" && parseInt(w[i + 1], n) && n > 0 && n <= kMaxBars)
                patternBars_ = n;
            else
                error("bad pattern option '" + w[i] + " " + w[i + 1] + "'");
        }
        block_ = Block::Pattern;
        blockLine_ = line_;
    } else if (cmd == "at") {
        atLine(w);
    } else if (cmd == "end") {
        error("'end' without a block");
    } else {
        error("unknown command '" + cmd + "'");
    }
}

void Compiler::globalLine(const std::vector<std::string>& w) {
    // A global line is exactly NAME VALUE, and the value goes straight into that global byte.
    const int index = w.size() == 2 ? globalParameterIndex(w[0]) : -1;
    if (index < 0) {
        error(w.size() == 2 ? "unknown global parameter '" + w[0] + "'" : "usage: NAME VALUE");
        return;
    }
    byteValue(w[1], song_.globals[size_t(index)]);
}

void Compiler::patchLine(const std::vector<std::string>& w) {
    // patchNumber_ was set by the patch line that opened this block, and topLevel grew the list to
    // hold it.
    Patch& p = song_.patches[size_t(patchNumber_)];
    if (w[0] == "voices") {
        uint8_t v;
        if (w.size() != 2 || !byteValue(w[1], v)) return;
        if (v == 0) warning("a patch with 0 voices never sounds");
        p.maxVoices = v;
        return;
    }
    if (w[0] == "route") {
        if (w.size() != 4) {
            error("usage: route SOURCE AMOUNT TARGET");
            return;
        }
        Route r{};
        long n;
        // A named source such as lfo1, or any raw byte 0-255.
        int source = routeSource(w[1]);
        if (source < 0 && parseInt(w[1], n) && n >= 0 && n <= 255) source = int(n);
        if (source < 0) {
            error("unknown modulation source '" + w[1] + "'");
            return;
        }
        // "+32" / "-32" are relative to 64 (no effect); a plain number is the stored byte.
        const bool signedAmount = w[2][0] == '+' || w[2][0] == '-';
        if (!parseInt(w[2], n) || (signedAmount && (n < -64 || n > 191)) || (!signedAmount && (n < 0 || n > 255))) {
            error("bad modulation amount '" + w[2] + "'");
            return;
        }
        r.source = uint8_t(source);
        r.amount = uint8_t(signedAmount ? 64 + n : n);
        // The target is a patch parameter name, which stands for its index in the name list, or a
        // raw byte.
        int dest = patchParameterIndex(w[3]);
        if (dest < 0 && parseInt(w[3], n) && n >= 0 && n <= 255) dest = int(n);
        if (dest < 0) {
            error("unknown modulation target '" + w[3] + "'");
            return;
        }
        r.destination = uint8_t(dest);
        p.routes.push_back(r);
        return;
    }
    // Any other line is NAME VALUE and sets one parameter byte.
    const int index = w.size() == 2 ? patchParameterIndex(w[0]) : -1;
    if (index < 0) {
        error(w.size() == 2 ? "unknown patch parameter '" + w[0] + "'" : "usage: NAME VALUE");
        return;
    }
    byteValue(w[1], p.params[size_t(index)]);
}

void Compiler::patternLine(const std::vector<std::string>& w) {
    // Releases every sounding note at the current cursor.
    auto release = [&] {
        for (int n : sounding_) pattern_.events.push_back({cursor_, n, 0});
        sounding_.clear();
    };
    // A pattern never runs past the last tick a song can hold.
    auto advance = [&] {
        if (uint64_t(cursor_) + step_ > 0xFFFFFFFFull) {
            error("pattern '" + patternName_ + "' runs past the end of time");
            return false;
        }
        cursor_ += step_;
        return true;
    };
    // A '.' holds the sounding notes one step longer, '-' releases them and rests one step, and
    // '|' only marks bars. Example with a step of 24: 'c4 . - e4+g4:90' starts c4 at 0 and
    // releases it at 48, then starts e4 and g4 at 72 with velocity 90; they sound until the next
    // note step or 'end'.
    for (const std::string& token : w) {
        if (token == "|") continue;
        if (token == ".") {
            if (!advance()) return;
            continue;
        }
        if (token == "-") {
            release();
            if (!advance()) return;
            continue;
        }
        std::string notes = token;
        int velocity = patternVelocity_;
        const size_t colon = token.find(':');
        // An explicit ':V' velocity overrides the pattern's velocity and suppresses X's accent.
        if (colon != std::string::npos) {
            long v;
            notes = token.substr(0, colon);
            if (!parseInt(token.substr(colon + 1), v) || v < 1 || v > 127) {
                error("bad velocity in '" + token + "' (1-127)");
                // A bad step is reported and skipped without moving the cursor.
                continue;
            }
            velocity = int(v);
        }
        std::vector<int> chord;
        std::stringstream parts(notes);
        std::string part;
        bool ok = true;
        // '+' joins the notes of a chord. x plays the pattern note, and X plays it at 127 unless a
        // velocity was given.
        while (std::getline(parts, part, '+')) {
            int n;
            if (part == "x" || part == "X") {
                if (patternNote_ < 0) {
                    error("'" + part + "' needs a pattern note (pattern NAME note c4)");
                    ok = false;
                    break;
                }
                n = patternNote_;
                if (part == "X" && colon == std::string::npos) velocity = 127;
            } else if (!parseNoteName(part, n)) {
                error("bad step '" + token + "'");
                ok = false;
                break;
            }
            chord.push_back(n);
        }
        if (!ok) continue;
        // The previous notes are released at the tick where the chord starts, ahead of it. run's
        // sort keeps releases ahead of note-ons at that tick.
        release();
        for (int n : chord) {
            pattern_.events.push_back({cursor_, n, velocity});
            sounding_.push_back(n);
        }
        if (!advance()) return;
    }
}

void Compiler::finishPattern() {
    // Notes still sounding end at the final cursor, which is also the pattern's length.
    for (int n : sounding_) pattern_.events.push_back({cursor_, n, 0});
    sounding_.clear();
    pattern_.length = cursor_;
    // Example: with a step of 24 at 96 ticks per quarter in 4/4, 'bars 1' needs 16 steps, which is
    // 384 ticks.
    if (patternBars_ > 0 && uint64_t(patternBars_) * barTicks() != cursor_) {
        error("pattern '" + patternName_ + "' lasts " + std::to_string(cursor_) + " ticks, not " +
              std::to_string(patternBars_) + " bars");
    }
    if (cursor_ == 0) error("pattern '" + patternName_ + "' is empty");
    // Stored even after errors, so later play lines find it and do not add unknown-pattern errors.
    patterns_[patternName_] = pattern_;
}

void Compiler::atLine(const std::vector<std::string>& w) {
    uint32_t at;
    int ch;
    // Every action shares the form 'at POS ch CHANNEL ACTION', with at least one word after the
    // action.
    if (w.size() < 5 || w[2] != "ch") {
        error("usage: at POS ch CHANNEL (play|program|cc|ramp) ...");
        return;
    }
    if (!position(w[1], at) || !channel(w[3], ch)) return;
    ChannelScore& score = song_.channels[size_t(ch)];
    const std::string& what = w[4];
    if (what == "program") {
        long n = -1;
        if (w.size() != 6) {
            error("usage: at POS ch C program PROGRAM");
            return;
        }
        auto it = patchByName_.find(w[5]);
        if (it != patchByName_.end())
            n = it->second;
        else if (!parseInt(w[5], n) || n < 0 || n > 127) {
            error("unknown program '" + w[5] + "'");
            return;
        }
        // A program without a patch is reported but still recorded.
        if (size_t(n) >= song_.patches.size() || !song_.patches[size_t(n)].defined)
            error("program " + std::to_string(n) + " has no patch (define patches before use)");
        score.programs.push_back({at, uint8_t(n)});
    } else if (what == "cc") {
        long number;
        uint8_t value;
        if (w.size() != 7 || !parseInt(w[5], number) || number < 1 || number > kControllerCount) {
            error("usage: at POS ch C cc NUMBER(1-7) VALUE");
            return;
        }
        if (!byteValue(w[6], value)) return;
        // Controller numbers start from 1 in the source and are stored at index number-1.
        score.controllers[size_t(number - 1)].push_back({at, value});
    } else if (what == "ramp") {
        long number;
        uint8_t from, to;
        // A ramp steps by a sixteenth unless 'every' gives another length.
        uint32_t until, every = song_.ticksPerQuarter / 4;
        if ((w.size() != 9 && w.size() != 11) || !parseInt(w[5], number) || number < 1 || number > kControllerCount ||
            (w.size() == 11 && w[9] != "every")) {
            error("usage: at POS ch C ramp NUMBER(1-7) FROM TO UNTIL [every 1/16]");
            return;
        }
        if (!byteValue(w[6], from) || !byteValue(w[7], to) || !position(w[8], until)) return;
        if (w.size() == 11 && !duration(w[10], every)) return;
        if (until <= at) {
            error("ramp ends before it starts");
            return;
        }
        auto& list = score.controllers[size_t(number - 1)];
        int last = -1;
        // Emits a point at each step and one exactly at until, skipping any value equal to the
        // previous one. Example: 0 to 100 from tick 0 until 96, every 24, gives 0, 25, 50, 75 and
        // 100 at 0, 24, 48, 72 and 96. A ramp from 10 to 12 over the same span emits only 10 at 0,
        // 11 at 24 and 12 at 72.
        for (uint64_t t = at;; t += every) {
            if (t > until) t = until;
            const double f = double(t - at) / double(until - at);
            const int v = int(std::lround(from + (double(to) - from) * f));
            if (v != last) list.push_back({uint32_t(t), uint8_t(v)});
            last = v;
            if (t == until) break;
        }
    } else if (what == "play") {
        int transpose = 0;
        double velocityScale = 1.0;
        std::vector<std::string> items;
        for (size_t i = 5; i < w.size(); ++i) {
            long n;
            // 'transpose N' and 'velocity PERCENT' may sit anywhere among the items and apply to
            // the whole line. The other words are items, played one after another from POS.
            if (w[i] == "transpose" || w[i] == "velocity") {
                if (i + 1 >= w.size() || !parseInt(w[i + 1], n) || (w[i] == "velocity" && (n <= 0 || n > 1000)) ||
                    (w[i] == "transpose" && (n < -127 || n > 127))) {
                    error("bad '" + w[i] + "' value");
                    return;
                }
                if (w[i] == "transpose")
                    transpose = int(n);
                else
                    velocityScale = double(n) / 100.0;
                ++i;
            } else {
                items.push_back(w[i]);
            }
        }
        if (items.empty()) {
            error("nothing to play");
            return;
        }
        uint64_t t = at;
        for (const std::string& item : items) {
            // NAME, then optional ^TRANSPOSE and *REPEAT suffixes in any order.
            size_t end = item.find_first_of("^*");
            const std::string name = item.substr(0, end);
            int itemTranspose = 0;
            long repeat = 1;
            // Each suffix runs to the next ^ or *, and a repeated suffix of the same kind
            // overrides the earlier one. Example: 'groove^-2*4' plays groove four times, two
            // semitones down.
            while (end != std::string::npos) {
                const size_t next = item.find_first_of("^*", end + 1);
                long n;
                const std::string arg =
                    item.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
                if (!parseInt(arg, n) || (item[end] == '*' && (n < 1 || n > 10000)) ||
                    (item[end] == '^' && (n < -127 || n > 127))) {
                    error("bad suffix in '" + item + "'");
                    return;
                }
                if (item[end] == '*')
                    repeat = n;
                else
                    itemTranspose = int(n);
                end = next;
            }
            // 'rest*N' skips N bars, measured by the first time signature.
            if (name == "rest") {
                t += uint64_t(repeat) * barTicks();
                continue;
            }
            auto it = patterns_.find(name);
            if (it == patterns_.end()) {
                error("unknown pattern '" + name + "'");
                return;
            }
            const Pattern& p = it->second;
            for (long r = 0; r < repeat; ++r) {
                for (const PatternNote& e : p.events) {
                    // The line's and the item's transposes add to each note: c4 (60) with
                    // transpose 12 and ^-2 becomes 70.
                    const int note = e.note + transpose + itemTranspose;
                    if (note < 0 || note > 127) {
                        error("pattern '" + name + "' transposed out of the note range");
                        return;
                    }
                    int velocity = e.velocity;
                    // Only note-ons are scaled, and the clamp keeps them from turning into
                    // releases at 0. Example: velocity 100 at velocity 150 becomes 127, and at
                    // velocity 1 it becomes 1.
                    if (velocity > 0) velocity = std::clamp(int(std::lround(velocity * velocityScale)), 1, 127);
                    const uint64_t tick = t + e.tick;
                    if (tick > 0xFFFFFFFFull) {
                        error("event beyond the end of time");
                        return;
                    }
                    score.notes.push_back({uint32_t(tick), uint8_t(note), uint8_t(velocity)});
                }
                // Each repeat, and the next item, starts where the pattern's length ends, not
                // after its last event.
                t += p.length;
            }
        }
    } else {
        error("unknown action '" + what + "' (play, program, cc, ramp)");
    }
}

// Reads every line, then finishes in a fixed order: the empty and unclosed checks, the override
// import, the score merge, defaults for an empty tempo map and global block, and finally the note
// sort.
bool Compiler::run(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    std::vector<std::string> w;
    while (std::getline(in, raw)) {
        ++line_;
        // Drops a trailing carriage return so that CRLF sources parse like LF ones.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string err;
        // A line with an unterminated quote is reported and ignored whole.
        if (!tokenize(raw, w, err)) {
            error(err);
            continue;
        }
        if (w.empty()) continue;
        sawStatement_ = true;
        // Only a lone 'end' closes a block. Outside a block it reaches topLevel and is reported
        // there, and any other line inside a block goes to that block's handler.
        if (w[0] == "end" && w.size() == 1 && block_ != Block::None) {
            if (block_ == Block::Pattern) finishPattern();
            block_ = Block::None;
            continue;
        }
        switch (block_) {
            case Block::None:
                topLevel(w);
                break;
            case Block::Global:
                globalLine(w);
                break;
            case Block::Patch:
                patchLine(w);
                break;
            case Block::Pattern:
                patternLine(w);
                break;
        }
    }
    if (!sawStatement_) {
        // Nothing but blank lines and comments: most likely the wrong file.
        line_ = 0;
        error("the source is empty");
        return false;
    }
    if (block_ != Block::None) {
        // An unclosed pattern is never finished, so it is not stored either.
        line_ = blockLine_;
        error("block is not closed with 'end'");
    }
    if (!options_.midiOverride.empty()) {
        // Override messages carry only the file name, and its score line stays 0.
        line_ = 0;
        importScore(options_.midiOverride);
    }
    if (scoreImported_) takeScore();
    // The song ends with at least one tempo entry and a full global block, even when the source
    // set neither.
    if (song_.tempoMap.empty()) song_.tempoMap.push_back(TempoEntry{});
    if (song_.globals.empty()) song_.globals = neutralGlobalBlock();

    // Notes generated from the source: at one tick, releases go before new notes, so a
    // note that ends where the same note starts again is not cut off by its own release.
    if (!scoreImported_) {
        // Releases sort before note-ons at the same tick, since false < true for velocity != 0;
        // otherwise the stable sort keeps the written order. Example: when one play line's c4 ends
        // at the tick where another line's c4 starts on the same channel, the release comes first
        // whichever line was written first.
        for (ChannelScore& ch : song_.channels)
            std::stable_sort(ch.notes.begin(), ch.notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
                if (a.tick != b.tick) return a.tick < b.tick;
                return (a.velocity != 0) < (b.velocity != 0);
            });
    }
    return !failed_;
}

}  // namespace

// Zero everywhere except the two bytes below.
std::vector<uint8_t> neutralGlobalBlock() {
    std::vector<uint8_t> block(kGlobalParameterCount, 0);
    block[size_t(globalParameterIndex("delay.mix"))] = 64;        // no echo
    block[size_t(globalParameterIndex("master.lowpass"))] = 127;  // the low-pass stage is skipped
    return block;
}

int patchParameterIndex(const std::string& name) { return indexIn(patchNames(), name); }
int globalParameterIndex(const std::string& name) { return indexIn(globalNames(), name); }

// Runs one Compiler over the text. song and messages are filled in place, with messages added
// after any that are already there.
bool compileSongSource(const std::string& text, const std::string& fileName, Song& song,
                       std::vector<std::string>& messages, const SourceOptions& options) {
    Compiler compiler(fileName, song, messages, options);
    return compiler.run(text);
}

// Reads the file, compiles it with the file's directory as the base for score paths, and encodes
// the song only when compiling succeeded. Example: 'songs/a.song' looks for scores under 'songs',
// while 'a.song' leaves them relative to the working directory.
bool compileSongFile(const std::string& path, std::vector<uint8_t>& bytes, std::vector<std::string>& messages,
                     const std::string& midiOverride) {
    std::string text, why;
    if (!readWholeFile(path, text, why)) {
        messages.push_back(path + ": " + (why == "is a directory" ? why : "cannot read the file: " + why));
        return false;
    }
    SourceOptions options;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) options.baseDirectory = path.substr(0, slash);
    options.midiOverride = midiOverride;
    Song song;
    if (!compileSongSource(text, path, song, messages, options)) return false;
    std::string error;
    std::vector<std::string> warnings;
    if (!encodeSong(song, bytes, &error, &warnings)) {
        messages.push_back(path + ": " + error);
        return false;
    }
    // Encoder warnings are reported only when encoding succeeds, with the same prefix the
    // compiler's warnings use.
    for (const auto& w : warnings) messages.push_back(path + ": warning: " + w);
    return true;
}

}  // namespace songc
