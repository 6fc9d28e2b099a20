// orvalune-song: renders songs of the player's format to WAV and describes them.
//
//   orvalune-song render [SONG] OUT.wav [--seconds S]
//   orvalune-song info [SONG]
//   orvalune-song compile SRC OUT [--midi FILE.mid]
//   orvalune-song --help
//
// Without SONG the demo's embedded song is used. Rendering runs the same player as
// the demo (44100 Hz, 16-bit stereo, the same float-to-sample conversion).

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/safeOutput.h"
#include "synth/engine.h"
#include "synth/song.h"
#include "synth/songRender.h"

#if defined(ORVALUNE_HAVE_EMBEDDED_SONG)
#include "data/song/embeddedSong.h"
#endif
#if defined(ORVALUNE_HAVE_SONG_COMPILER)
#include "tools/songc/SongSource.h"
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
        std::printf("%7d  %-18s %6u  %10.3f  %10.3f\n", c, programs.c_str(), ch.notes, seconds(ch.first), seconds(ch.last));
    }
    return 0;
}

void progress(std::uint64_t done, std::uint64_t total) {
    const int width = 40;
    const int filled = total ? static_cast<int>(done * width / total) : width;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled, "########################################", width - filled,
                 "", total ? static_cast<int>(done * 100 / total) : 100);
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
            std::fprintf(stderr, "%s: the song lasts %.0f s; rendering its first %.0f s (--seconds S for another length)\n",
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
    bool ok = synth::renderSongWav(song.bytes.data(), song.bytes.size(), frames, out.file(), &error, progress, &report);
    // A failed write is told by the file, with its reason.
    if (ok || std::ferror(out.file()))
        ok = out.commit(error);
    else
        error = outPath + ": " + error;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "\n");
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s: %.2f s of audio in %.2f s -> %s\n", kTool, seconds(frames), wall, outPath.c_str());
    std::fprintf(stderr, "%s: peak %.2f dBFS; voices: at most %d at once, %u held notes stolen, %u taken from another channel, %u releases cut\n",
                 kTool, report.peakSample > 0 ? 20.0 * std::log10(report.peakSample / 32768.0) : -96.0,
                 report.mostActiveVoices, report.heldNotesStolen, report.takenFromOtherChannel, report.releasesCut);
    return 0;
}

// compile SRC OUT [--midi FILE.mid]: the readable song source to the song format.
int commandCompile(const std::vector<std::string>& args) {
#if defined(ORVALUNE_HAVE_SONG_COMPILER)
    std::vector<std::string> files;
    std::string midi;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--midi" && i + 1 < args.size()) midi = args[++i];
        else files.push_back(args[i]);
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
    {"info", "info [SONG]", "print tempo, length and per channel the programs, note count and first/last event time",
     commandInfo},
    {"compile", "compile SRC OUT [--midi FILE.mid]",
     "compile a readable song source into the song format (with --midi the score comes\n"
     "      from a Standard MIDI File, type 0 or 1, and the patches from SRC)",
     commandCompile},
    {"help", "--help", "show this help", commandHelp},
};

int commandHelp(const std::vector<std::string>&) {
    std::printf("%s: renders and describes songs of the Orvalune synthesizer\n\nusage:\n", kTool);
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
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (name == c.name) return c.run(args);
    }
    std::fprintf(stderr, "%s: unknown command %s (try --help)\n", kTool, argv[1]);
    return 2;
}
