// orvalune-song: renders songs of the player's format to WAV and describes them.
//
//   orvalune-song render [SONG] OUT.wav [--seconds S]
//   orvalune-song play [SONG] [--from S]
//   orvalune-song say "PHONEMES" OUT.wav [--pitch NOTE] [--rate N]
//   orvalune-song export [SONG] OUT.mid
//   orvalune-song info [SONG]
//   orvalune-song compile SRC OUT [--midi FILE.mid]
//   orvalune-song --help
//   orvalune-song --version
//
// Without SONG the demo's embedded song is used. Rendering runs the same player as
// the demo (44100 Hz, 16-bit stereo, the same float-to-sample conversion).

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "orvaluneVersion.h"
#include "platform/safeOutput.h"
#include "platform/sound.h"
#include "synth/engine.h"
#include "synth/player.h"
#include "synth/song.h"
#include "synth/songRender.h"
#include "synth/songWriter.h"
#include "synth/soundOutput.h"
#include "synth/speech.h"
#include "synth/wavFile.h"

#if defined(ORVALUNE_HAVE_EMBEDDED_SONG)
#include "data/song/embeddedSong.h"
#endif
#if defined(ORVALUNE_HAVE_SONG_COMPILER)
#include "tools/songc/midiExport.h"
#include "tools/songc/songSource.h"
#endif

namespace {

constexpr const char* kTool = "orvalune-song";
constexpr double kMaxSeconds = synth::kMaxRenderSeconds;

struct SongBytes {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Loads SONG, or the embedded song when `path` is empty. Prints the error itself.
bool loadSong(const std::string& path, SongBytes& song) {
    if (path.empty()) {
#if defined(ORVALUNE_HAVE_EMBEDDED_SONG)
        song.name = "embedded song";
        song.bytes.assign(embeddedSong(), embeddedSong() + embeddedSongSize());
        return true;
#else
        std::fprintf(stderr, "%s: no SONG given and this build has no embedded song\n", kTool);
        return false;
#endif
    }
    song.name = path;
    if (!readFile(path, song.bytes)) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", kTool, path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool parse(const SongBytes& song, synth::SongDirectory& dir) {
    std::string error;
    if (!synth::parseSong(song.bytes.data(), song.bytes.size(), dir, &error)) {
        std::fprintf(stderr, "%s: %s: damaged song: %s\n", kTool, song.name.c_str(), error.c_str());
        return false;
    }
    return true;
}

// What the sequencer does with a song, without synthesising it.
struct SongSummary {
    struct Channel {
        std::vector<int> programs;
        std::uint32_t notes = 0;
        bool any = false;
        std::uint64_t first = 0, last = 0;
    } channels[16];
    std::uint64_t endFrame = 0;
};

SongSummary summarise(const synth::SongDirectory& dir) {
    SongSummary summary;
    synth::Sequencer seq(nullptr);
    seq.setSong(&dir);
    seq.rewind();
    seq.setSamplesToNextEvent(0);
    seq.running = 1;
    seq.silent = 0;
    seq.setObserver([&](const std::uint8_t* s) {
        const std::uint64_t at = seq.framesPlayed();
        summary.endFrame = at;
        std::uint8_t status = 0;
        while (*s != synth::kMidiEnd) {
            if (*s & 0x80) status = *s++;
            const int ch = status & 15;
            SongSummary::Channel& c = summary.channels[ch];
            if (!c.any) c.first = at;
            c.any = true;
            c.last = at;
            switch (status >> 4) {
                case 0x9:
                    if (s[1] != 0) ++c.notes;
                    s += 2;
                    break;
                case 0xC: {
                    const int program = *s++;
                    if (c.programs.empty() || c.programs.back() != program) c.programs.push_back(program);
                    break;
                }
                default:
                    s += 2;  // controllers and pitch bends
                    break;
            }
        }
    });
    // Large chunks: the sequencer dispatches inside them at the exact frames.
    while (seq.running) seq.render(nullptr, 1u << 20);
    return summary;
}

double seconds(std::uint64_t frames) { return static_cast<double>(frames) / 44100.0; }

int commandInfo(const std::vector<std::string>& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "%s: info takes at most one SONG\n", kTool);
        return 2;
    }
    SongBytes song;
    synth::SongDirectory dir;
    if (!loadSong(args.empty() ? "" : args[0], song) || !parse(song, dir)) return 1;
    const SongSummary s = summarise(dir);
    const std::uint32_t tempo = dir.tempoCount > 0 ? dir.tempo(0) : 500000;
    std::printf("song:           %s (%zu bytes)\n", song.name.c_str(), song.bytes.size());
    std::printf("resolution:     %u ticks per quarter note\n", dir.ticksPerQuarter);
    std::printf("tempo:          %u us per quarter note (%.2f bpm), %u tempo entr%s\n", tempo, 60e6 / tempo,
                dir.tempoCount, dir.tempoCount == 1 ? "y" : "ies");
    std::printf("length:         %.3f s to the last event (song length field: %u ticks)\n", seconds(s.endFrame),
                dir.songLength);
    std::printf("patches:        %u bytes, global block %u bytes, %d speech text%s\n", dir.patchSize, dir.globalSize,
                dir.speechTextCount, dir.speechTextCount == 1 ? "" : "s");
    std::printf("channel  programs            notes   first (s)    last (s)\n");
    for (int c = 0; c < 16; ++c) {
        const SongSummary::Channel& ch = s.channels[c];
        if (dir.lists[c][synth::kNoteList].count == 0) {
            std::printf("%7d  (empty)\n", c);
            continue;
        }
        std::string programs;
        for (int p : ch.programs) programs += (programs.empty() ? "" : ",") + std::to_string(p);
        if (programs.empty()) programs = "-";
        std::printf("%7d  %-18s %6u  %10.3f  %10.3f\n", c, programs.c_str(), ch.notes, seconds(ch.first),
                    seconds(ch.last));
    }
    return 0;
}

// Progress lines are for a person watching: only on a terminal.
bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

void progress(std::uint64_t done, std::uint64_t total) {
    const int width = 40;
    const int filled = total ? static_cast<int>(done * width / total) : width;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled, "########################################",
                 width - filled, "", total ? static_cast<int>(done * 100 / total) : 100);
    std::fflush(stderr);
}

int commandRender(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    double length = -1.0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s: --seconds needs a value\n", kTool);
                return 2;
            }
            char* end = nullptr;
            errno = 0;
            length = std::strtod(args[i + 1].c_str(), &end);
            if (errno != 0 || end == args[i + 1].c_str() || *end != 0 || !(length > 0.0) || length > kMaxSeconds) {
                std::fprintf(stderr, "%s: --seconds wants a number of seconds in (0, %.0f]\n", kTool, kMaxSeconds);
                return 2;
            }
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", kTool, args[i].c_str());
            return 2;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        std::fprintf(stderr, "usage: %s render [SONG] OUT.wav [--seconds S]\n", kTool);
        return 2;
    }
    const std::string songPath = positional.size() == 2 ? positional[0] : "";
    const std::string outPath = positional.back();
    // SONG is optional, so a forgotten OUT would turn the song file into the output:
    // only names ending in .wav are written.
    auto endsWithWav = [](const std::string& name) {
        if (name.size() < 4) return false;
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return tail == ".wav";
    };
    if (!endsWithWav(outPath)) {
        std::fprintf(stderr, "%s: the output must be a .wav file, not %s\n", kTool, outPath.c_str());
        return 2;
    }
    SongBytes song;
    synth::SongDirectory dir;
    if (!loadSong(songPath, song) || !parse(song, dir)) return 1;
    std::uint64_t frames = synth::framesOfSeconds(length);
    if (length < 0.0) {
        // To the last event and a little ringing out, but never for hours: a song's
        // tempo word alone can declare days.
        const synth::RenderLength wanted = synth::defaultRenderLength(dir);
        frames = wanted.frames;
        if (wanted.capped)
            std::fprintf(stderr,
                         "%s: the song lasts %.0f s; rendering its first %.0f s (--seconds S for another length)\n",
                         kTool, seconds(wanted.wanted), synth::kMaxRenderSeconds);
    }

    // Rendered beside OUT and renamed over it when complete: a full disk, an error
    // or Ctrl-C leaves the old file as it was.
    SafeOutput out(outPath);
    std::string error;
    if (!out.open(error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    synth::RenderReport report;
    const bool terminal = stderrIsTerminal();
    bool ok = synth::renderSongWav(song.bytes.data(), song.bytes.size(), frames, out.file(), &error,
                                   terminal ? synth::RenderProgress(progress) : synth::RenderProgress(), &report);
    // A failed write is told by the file, with its reason.
    if (ok || std::ferror(out.file()))
        ok = out.commit(error);
    else
        error = outPath + ": " + error;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (terminal) std::fprintf(stderr, "\n");
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s: %.2f s of audio in %.2f s -> %s\n", kTool, seconds(frames), wall, outPath.c_str());
    std::fprintf(stderr,
                 "%s: peak %.2f dBFS; voices: at most %d at once, %u held notes stolen, %u taken from another channel, "
                 "%u releases cut\n",
                 kTool, report.peakSample > 0 ? 20.0 * std::log10(report.peakSample / 32768.0) : -96.0,
                 report.mostActiveVoices, report.heldNotesStolen, report.takenFromOtherChannel, report.releasesCut);
    return 0;
}

// Seconds as m:ss.s for the progress line.
std::string clockTime(double s) {
    if (s < 0.0) s = 0.0;
    const long tenths = std::lround(s * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

// Set by Ctrl-C (or a termination request): the player stops at its next look.
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void requestStop(int) { stopRequested = 1; }

// play [SONG] [--from S]: the song through the sound device, as the demo plays it.
int commandPlay(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    double from = 0.0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--from") {
            char* end = nullptr;
            errno = 0;
            if (i + 1 < args.size()) from = std::strtod(args[i + 1].c_str(), &end);
            if (i + 1 >= args.size() || errno != 0 || end == args[i + 1].c_str() || *end != 0 || !(from >= 0.0) ||
                from > kMaxSeconds) {
                std::fprintf(stderr, "%s: --from wants a number of seconds in [0, %.0f]\n", kTool, kMaxSeconds);
                return 2;
            }
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", kTool, args[i].c_str());
            return 2;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() > 1) {
        std::fprintf(stderr, "usage: %s play [SONG] [--from S]\n", kTool);
        return 2;
    }
    SongBytes song;
    synth::SongDirectory dir;
    if (!loadSong(positional.empty() ? "" : positional[0], song) || !parse(song, dir)) return 1;
    const std::uint64_t length = synth::defaultRenderLength(dir).frames;
    const std::uint64_t start = synth::framesOfSeconds(from);
    if (start >= length) {
        std::fprintf(stderr, "%s: the song lasts %.1f s; --from %g is past its end\n", kTool, seconds(length), from);
        return 2;
    }

    // Ours before the audio library's: SDL takes Ctrl-C for itself only where nobody has.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // The system's device or none: playing into the silent device would only pretend.
    auto device = openSystemSoundDevice();
    if (!device) {
        std::fprintf(stderr, "%s: no sound device to play on\n", kTool);
        return 1;
    }
    synth::SongPlayer player;
    std::string error;
    if (!player.load(song.bytes.data(), song.bytes.size(), &error)) {
        std::fprintf(stderr, "%s: %s: damaged song: %s\n", kTool, song.name.c_str(), error.c_str());
        return 1;
    }
    player.restart();
    // Everything before the start is rendered and dropped, so that the notes sounding
    // there and the effects' tails are as in the whole song.
    std::vector<float> scratch(2 * 4096);
    for (std::uint64_t done = 0; done < start && !stopRequested;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(4096, start - done));
        player.render(scratch.data(), n);
        done += n;
    }

    synth::SoundOutput output;
    output.open(&synth::SongPlayer::renderCallback, &player, std::move(device));
    output.startSong([] {});
    const bool terminal = stderrIsTerminal();
    const std::string total = clockTime(seconds(length));
    std::int64_t heard = 0;
    std::string line;
    while (!stopRequested) {
        std::int64_t frame = 0;
        if (output.heardSongFrame(&frame)) heard = std::max<std::int64_t>(heard, frame);
        if (start + static_cast<std::uint64_t>(heard) >= length) break;
        if (terminal) {
            line = "playing " + clockTime(seconds(start + static_cast<std::uint64_t>(heard))) + " / " + total;
            std::fprintf(stderr, "\r%s", line.c_str());
            std::fflush(stderr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    output.close();
    if (terminal) {
        // Over the progress line (and a "^C" the terminal may have echoed into it).
        const std::string last =
            (stopRequested ? "stopped at " : "played ") +
            clockTime(seconds(std::min<std::uint64_t>(length, start + static_cast<std::uint64_t>(heard)))) + " / " +
            total;
        std::fprintf(stderr, "\r%s%*s\n", last.c_str(),
                     static_cast<int>(line.size() > last.size() ? line.size() - last.size() + 2 : 2), "");
    }
    return 0;
}

// Writes `bytes` to `path` through a SafeOutput: a failed write leaves an old file
// as it was and nothing half-written.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    return writeFileSafely(path, bytes.data(), bytes.size(), error);
}

bool endsWithWav(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

// A MIDI note as a number (0-127) or a name such as a2, f#3 or bb1 (c4 = 60).
bool parseNote(const std::string& s, int& note) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (!s.empty() && *end == 0) {
        note = static_cast<int>(n);
        return n >= 0 && n <= 127;
    }
    static const int pitch[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    if (s.size() < 2) return false;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    if (letter < 'a' || letter > 'g') return false;
    int pc = pitch[letter - 'a'];
    std::size_t i = 1;
    if (s[i] == '#' || (s[i] == 'b' && i + 1 < s.size())) pc += s[i++] == '#' ? 1 : -1;
    if (i >= s.size() || i + 2 < s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    const long octave = std::strtol(s.c_str() + i, &end, 10);
    if (*end != 0) return false;
    note = static_cast<int>(12 * (octave + 1)) + pc;
    return note >= 0 && note <= 127;
}

// The voice the speech shapes: a bright saw, no filter, full level while the key is
// held, a short release. Played an octave up, as the demo's melodic patches, so that a
// note sounds at its name.
std::vector<std::uint8_t> speechSourcePatch() {
    synth::PatchRecord p = synth::basicPatch();
    p.voice[1] = 76;                                        // transpose +12
    const std::uint8_t osc1[6] = {1, 0, 64, 64, 127, 128};  // saw
    std::copy(osc1, osc1 + 6, p.voice + 2);
    p.voice[20] = 0;                                        // no filter
    const std::uint8_t env1[6] = {0, 0, 128, 64, 40, 128};  // organ-like
    std::copy(env1, env1 + 6, p.voice + 32);
    p.channel[0] = 128;  // volume
    p.maxVoices = 1;
    return synth::buildPatchBlock({p});
}

// say "PHONEMES" OUT.wav [--pitch NOTE] [--rate N]: the speech voice reads the text
// once. Its notes follow the text: "!" starts the note, "_" releases it (a text
// without "!" is spoken on one held note).
int commandSay(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    int note = 45;  // a2, 110 Hz
    int rate = 3;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pitch" || args[i] == "--rate") {
            char* end = nullptr;
            const bool given = i + 1 < args.size();
            const long n = given ? std::strtol(args[i + 1].c_str(), &end, 10) : 0;
            if (args[i] == "--pitch" && (!given || !parseNote(args[i + 1], note))) {
                std::fprintf(stderr, "%s: --pitch wants a MIDI note, 0-127 or a name such as a2 or f#3\n", kTool);
                return 2;
            }
            if (args[i] == "--rate") {
                if (!given || *end != 0 || n < 1 || n > 64) {
                    std::fprintf(stderr, "%s: --rate wants blocks per duration unit, 1-64 (default 3)\n", kTool);
                    return 2;
                }
                rate = static_cast<int>(n);
            }
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "-") {
            std::fprintf(stderr, "%s: unknown option %s\n", kTool, args[i].c_str());
            return 2;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: %s say \"PHONEMES\" OUT.wav [--pitch NOTE] [--rate N]\n", kTool);
        return 2;
    }
    const std::string& text = positional[0];
    const std::string& outPath = positional[1];
    if (!endsWithWav(outPath)) {
        std::fprintf(stderr, "%s: the output must be a .wav file, not %s\n", kTool, outPath.c_str());
        return 2;
    }
    std::size_t at = 0;
    std::string why;
    if (!synth::checkSpeechText(text, &at, &why)) {
        std::fprintf(stderr, "%s: text:%zu: %s\n", kTool, at + 1, why.c_str());
        return 1;
    }

    const std::vector<std::uint8_t> patches = speechSourcePatch();
    std::vector<std::uint8_t> globals(22, 0);
    globals[4] = 64;    // no echo
    globals[12] = 127;  // no master low-pass
    auto engine = std::make_unique<synth::SynthEngine>();
    engine->initSynth(patches.data(), patches.size());
    engine->loadGlobalParameters(globals.data(), globals.size());
    const char* texts[2] = {text.c_str(), ""};
    engine->setSpeechTexts(texts, 2);
    const std::uint8_t ch = 0x80 | synth::kSpeechChannel;
    const std::uint8_t setUp[] = {static_cast<std::uint8_t>(0xC0 | ch), 0,
                                  static_cast<std::uint8_t>(0xB0 | ch), 4,
                                  static_cast<std::uint8_t>(63 + rate), synth::kMidiEnd};
    engine->processMidi(setUp);
    const auto key = static_cast<std::uint8_t>(note);
    const std::uint8_t noteOn[] = {static_cast<std::uint8_t>(0x90 | ch), key, 100, synth::kMidiEnd};
    const std::uint8_t noteOff[] = {static_cast<std::uint8_t>(0x90 | ch), key, 0, synth::kMidiEnd};
    if (text.find('!') == std::string::npos) engine->processMidi(noteOn);

    // Block by block: answer the text's waits with the notes they wait for, until the
    // walker comes back to the start of the text.
    const std::uint64_t most = synth::framesOfSeconds(kMaxSeconds);
    std::vector<float> block(2 * synth::kBlockFrames);
    std::vector<std::int16_t> pcm;
    const char* previous = engine->speech().cursor();
    bool spoken = false;
    std::uint64_t frames = 0, tail = 0;
    const std::uint64_t tailFrames = synth::framesOfSeconds(0.25);
    while (tail < tailFrames && frames < most) {
        if (!spoken) {
            if (engine->speech().waitingForNoteOn()) engine->processMidi(noteOn);
            if (engine->speech().waitingForNoteOff()) engine->processMidi(noteOff);
        }
        engine->renderSynth(block.data(), synth::kBlockFrames);
        frames += synth::kBlockFrames;
        if (spoken) tail += synth::kBlockFrames;
        const char* cursor = engine->speech().cursor();
        if (!spoken && cursor < previous) {
            // Back at the start: silence the text (the empty one) and let the note end.
            spoken = true;
            const std::uint8_t end[] = {static_cast<std::uint8_t>(0xB0 | ch),
                                        4,
                                        1,
                                        static_cast<std::uint8_t>(0x80 | ch),
                                        key,
                                        0,
                                        synth::kMidiEnd};
            engine->processMidi(end);
        }
        previous = cursor;
        const std::size_t first = pcm.size();
        pcm.resize(first + block.size());
        synth::convertToPcm16(block.data(), pcm.data() + first, block.size(), 32768.0f);
    }
    if (!spoken)
        std::fprintf(stderr, "%s: the text takes longer than %.0f s; its first %.0f s are written\n", kTool,
                     kMaxSeconds, kMaxSeconds);

    // Beside the target under a temporary name, renamed over it only when complete.
    SafeOutput out(outPath);
    std::string error;
    bool written = out.open(error) && synth::writeWavHeader(out.file(), pcm.size() / 2);
    if (written) synth::writeWavSamples(out.file(), pcm.data(), pcm.size());
    if (written) {
        written = out.commit(error);
    } else {
        out.abandon();
    }
    if (!written) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.empty() ? ("cannot write " + outPath).c_str() : error.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s: %.2f s of speech -> %s\n", kTool, seconds(pcm.size() / 2), outPath.c_str());
    return 0;
}

// export [SONG] OUT.mid: the song's score as a Standard MIDI File.
int commandExport(const std::vector<std::string>& args) {
#if defined(ORVALUNE_HAVE_SONG_COMPILER)
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", kTool, a.c_str());
            return 2;
        }
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: %s export [SONG] OUT.mid\n", kTool);
        return 2;
    }
    const std::string& outPath = args.back();
    // As with render: a forgotten OUT must not turn the song file into the output.
    std::string tail = outPath.size() >= 4 ? outPath.substr(outPath.size() - 4) : "";
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail != ".mid") {
        std::fprintf(stderr, "%s: the output must be a .mid file, not %s\n", kTool, outPath.c_str());
        return 2;
    }
    SongBytes song;
    synth::SongDirectory dir;
    if (!loadSong(args.size() == 2 ? args[0] : "", song) || !parse(song, dir)) return 1;
    synth::SongScore score;
    synth::decodeScore(dir, score);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!songc::exportMidi(score, bytes, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, song.name.c_str(), error.c_str());
        return 1;
    }
    if (!writeWholeFile(outPath, bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return 1;
    }
    return 0;
#else
    (void)args;
    std::fprintf(stderr, "%s: this build has no song compiler\n", kTool);
    return 1;
#endif
}

// compile SRC OUT [--midi FILE.mid]: the readable song source to the song format.
int commandCompile(const std::vector<std::string>& args) {
#if defined(ORVALUNE_HAVE_SONG_COMPILER)
    std::vector<std::string> files;
    std::string midi;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--midi" && i + 1 < args.size())
            midi = args[++i];
        else
            files.push_back(args[i]);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: %s compile SRC OUT [--midi FILE.mid]\n", kTool);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> messages;
    const bool ok = songc::compileSongFile(files[0], bytes, messages, midi);
    for (const auto& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
    if (!ok) return 1;
    // Never a half-written song, never the old one lost.
    std::string error;
    if (!writeFileSafely(files[1], bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return 1;
    }
    return 0;
#else
    std::fprintf(stderr, "%s: this build has no song compiler\n", kTool);
    return 1;
#endif
}

int commandHelp(const std::vector<std::string>&);

int commandVersion(const std::vector<std::string>&) {
    std::printf("%s %s\n", kTool, ORVALUNE_VERSION);
    return 0;
}

struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"render", "render [SONG] OUT.wav [--seconds S]",
     "render SONG (default: the embedded song) to a 44100 Hz 16-bit stereo WAV file\n"
     "      (OUT must end in .wav); S seconds, by default up to the last event plus 3 s",
     commandRender},
    {"play", "play [SONG] [--from S]",
     "play SONG (default: the embedded song) through the sound device, from S seconds on;\n"
     "      Ctrl-C stops it",
     commandPlay},
    {"say", "say \"PHONEMES\" OUT.wav [--pitch NOTE] [--rate N]",
     "speak a phoneme text once with the speech voice into a WAV file, on NOTE (a MIDI\n"
     "      note or a name such as a2, the default) at N blocks per duration unit (3)",
     commandSay},
    {"info", "info [SONG]", "print tempo, length and per channel the programs, note count and first/last event time",
     commandInfo},
    {"compile", "compile SRC OUT [--midi FILE.mid]",
     "compile a readable song source into the song format (with --midi the score comes\n"
     "      from a Standard MIDI File, type 0 or 1, and the patches from SRC)",
     commandCompile},
    {"export", "export [SONG] OUT.mid",
     "write the notes, tempo map, programs, controllers 1-7 and pitch bends of SONG (default:\n"
     "      the embedded song) as a Standard MIDI File, type 1, one track per channel",
     commandExport},
    {"help", "--help", "show this help", commandHelp},
    {"version", "--version", "print the version", commandVersion},
};

int commandHelp(const std::vector<std::string>&) {
    std::printf("%s %s: renders and describes songs of the Orvalune synthesizer\n\nusage:\n", kTool, ORVALUNE_VERSION);
    for (const Command& c : kCommands) std::printf("  %s %s\n      %s\n", kTool, c.usage, c.summary);
    std::printf("\nA damaged or truncated song file is refused with a one-line error and exit code 1.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        commandHelp({});
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h") name = "help";
    if (name == "--version") name = "version";
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (name == c.name) return c.run(args);
    }
    std::fprintf(stderr, "%s: unknown command %s (try --help)\n", kTool, argv[1]);
    return 2;
}
