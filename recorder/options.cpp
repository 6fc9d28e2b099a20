/*
 * Turns command-line words into CaptureOptions and holds the helpers that tie frame numbers, film
 * seconds and file names together. parseCaptureOptions reads the words left to right into a local
 * copy and checks each value as it arrives. It then checks how the options combine, and writes to
 * `options` only when everything is accepted. An option's values are the words after it, up to the
 * next word starting with "--". captureUsage returns the help text.
 */
#include "recorder/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Only words starting with two dashes end a list of values, so "-5" or "-h" after an option is
// read as its value.
bool isOptionWord(const std::string& word) { return word.size() > 1 && word[0] == '-' && word[1] == '-'; }

// The whole word must be a finite number: "12" and "1e2" pass, while "12s", "inf", "nan" and
// values that overflow fail.
bool parseNumber(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    return errno == 0 && end == word.c_str() + word.size() && std::isfinite(value);
}

bool parseWholeNumber(const std::string& word, long low, long high, long& value) {
    // A leading '+' or space is refused although strtol accepts both, so "+30" fails.
    if (word.empty() || word[0] == '+' || word[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(word.c_str(), &end, 10);
    // Values beyond long make strtol set ERANGE, so they fail before the bounds are checked.
    return errno == 0 && end == word.c_str() + word.size() && value >= low && value <= high;
}

// These bounds serve the parsing, the error messages and the supersample check below alike.
constexpr long minSide = 16;
constexpr long maxSide = 8192;
constexpr long maxFps = 240;
constexpr long maxSupersample = 4;

// Splits at the first 'x': "1920x1080" gives 1920 and 1080, while "1920X1080", "1920x" and
// "8193x100" fail. Width and height change only when both sides parse.
bool parseSize(const std::string& word, int& width, int& height) {
    const std::size_t x = word.find('x');
    if (x == std::string::npos) return false;
    long w = 0, h = 0;
    if (!parseWholeNumber(word.substr(0, x), minSide, maxSide, w)) return false;
    if (!parseWholeNumber(word.substr(x + 1), minSide, maxSide, h)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

// %g gives the short form, so 230.8 prints as "230.8" and 30.0 as "30".
std::string secondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

bool parseCaptureOptions(const std::vector<std::string>& args, CaptureOptions& options, std::string& error) {
    CaptureOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // hasValue looks one word ahead, so an option at the end, or one followed by another "--"
        // word, fails through needValue().
        const bool hasValue = i + 1 < args.size() && !isOptionWord(args[i + 1]);
        auto needValue = [&]() {
            if (!hasValue) error = option + " needs a value (see --help)";
            return hasValue;
        };
        // Flags only set a field, and the loop goes on. An unknown option anywhere still fails,
        // even alongside --help.
        if (option == "--help" || option == "-h") {
            o.help = true;
        } else if (option == "--timings") {
            o.timings = true;
        } else if (option == "--profile") {
            o.profile = true;
        } else if (option == "--frame-times") {
            o.frameTimes = true;
        } else if (option == "--size") {
            if (!needValue()) return false;
            // ++i consumes the value, so the loop does not read it as an option.
            if (!parseSize(args[++i], o.width, o.height)) {
                error = "--size '" + args[i] + "' is not WIDTHxHEIGHT with both from " + std::to_string(minSide) +
                        " to " + std::to_string(maxSide);
                return false;
            }
        } else if (option == "--at") {
            if (!needValue()) return false;
            // Takes every following non-option word, so "--at 50 220" gives two moments, and a
            // repeated --at adds more.
            while (i + 1 < args.size() && !isOptionWord(args[i + 1])) {
                double seconds = 0.0;
                const std::string& word = args[++i];
                // The end of the film itself is refused here but allowed for --to, because --to is
                // the excluded end of a range.
                if (!parseNumber(word, seconds) || seconds < 0.0 || seconds >= filmSeconds) {
                    error = "--at '" + word + "' is not a time in seconds from 0 to below " + secondsText(filmSeconds) +
                            " (the end of the film)";
                    return false;
                }
                o.moments.push_back(seconds);
            }
        } else if (option == "--fps") {
            long fps = 0;
            if (!needValue()) return false;
            if (!parseWholeNumber(args[++i], 1, maxFps, fps)) {
                error = "--fps '" + args[i] + "' is not a whole number from 1 to " + std::to_string(maxFps);
                return false;
            }
            o.fps = static_cast<int>(fps);
        } else if (option == "--supersample") {
            long factor = 0;
            if (!needValue()) return false;
            if (!parseWholeNumber(args[++i], 1, maxSupersample, factor)) {
                error =
                    "--supersample '" + args[i] + "' is not a whole number from 1 to " + std::to_string(maxSupersample);
                return false;
            }
            o.supersample = static_cast<int>(factor);
        } else if (option == "--from" || option == "--to") {
            double seconds = 0.0;
            if (!needValue()) return false;
            if (!parseNumber(args[++i], seconds) || seconds < 0.0 || seconds > filmSeconds) {
                error = option + " '" + args[i] + "' is not a time in seconds from 0 to " + secondsText(filmSeconds);
                return false;
            }
            (option == "--from" ? o.from : o.to) = seconds;
            o.rangeAsked = true;
        } else if (option == "--out") {
            if (!needValue()) return false;
            // Paths are stored as given; nothing here checks them.
            o.outDir = args[++i];
        } else if (option == "--video") {
            if (!needValue()) return false;
            o.videoPath = args[++i];
        } else if (option == "--song") {
            if (!needValue()) return false;
            o.songPath = args[++i];
        } else {
            error = "unknown option '" + option + "' (see --help)";
            return false;
        }
    }
    // --help skips the checks of combinations, so it is accepted next to options that would
    // otherwise conflict.
    if (o.help) {
        options = o;
        return true;
    }
    // Frames over a range are drawn when --from or --to is given, or when --video or --frame-times
    // asks for them.
    const bool range = o.rangeAsked || !o.videoPath.empty() || o.frameTimes;
    // Widened to long before multiplying. 4096x3072 with --supersample 4 would draw 16384 wide and
    // fails, while 2048x1536 draws 8192x6144 and passes.
    if (static_cast<long>(o.width) * o.supersample > maxSide || static_cast<long>(o.height) * o.supersample > maxSide) {
        error = "--supersample " + std::to_string(o.supersample) + " at " + std::to_string(o.width) + "x" +
                std::to_string(o.height) + " would draw " + std::to_string(o.width * o.supersample) + "x" +
                std::to_string(o.height * o.supersample) + "; each side times the factor must be at most " +
                std::to_string(maxSide);
        return false;
    }
    // Checked before the --at test, so when both apply, this is the message shown.
    if (o.frameTimes && (!o.moments.empty() || !o.videoPath.empty() || o.profile)) {
        error =
            "--frame-times times every frame of --from/--to; it cannot be combined with --at, --video or "
            "--profile";
        return false;
    }
    if (!o.moments.empty() && range) {
        error = "--at renders single moments; it cannot be combined with --from, --to or --video";
        return false;
    }
    // Checked only for a range, since from and to go unused otherwise; "--from 100 --to 100" fails
    // as an empty range.
    if (range && o.from >= o.to) {
        error = "--from " + secondsText(o.from) + " must lie before --to " + secondsText(o.to);
        return false;
    }
    // Applies to the written size, not the drawn one, so 1025x768 fails even with --supersample 2.
    if (!o.videoPath.empty() && (o.width % 2 != 0 || o.height % 2 != 0)) {
        error = "--video needs an even width and height";
        return false;
    }
    if (o.profile && o.moments.empty() && !range) {
        error = "--profile times the frames of --at, --from/--to or --video; give one of them";
        return false;
    }
    // --song alone passes this check, since it needs no frames drawn.
    if (o.moments.empty() && !range && !o.timings && o.songPath.empty()) {
        error = "nothing to do: give --at, --from/--to, --video or --timings (see --help)";
        return false;
    }
    options = o;
    // On the accepted path the error is cleared; the --help path above leaves it as it was.
    error.clear();
    return true;
}

std::string captureUsage() {
    return "usage: orvalune-capture [options]\n"
           "\n"
           "Plays the Orvalune film off-screen (no window, no sound device) and records it.\n"
           "\n"
           "  --size WxH        picture size in pixels, each side 16 to 8192 (default 1024x768);\n"
           "                    the film fills the full width and 3/4 of the height\n"
           "  --at SECONDS...   render these moments, e.g. --at 50 220, to frame_050.000.png,\n"
           "                    frame_220.000.png (seconds from 0 to below 230.8); each is\n"
           "                    shown by the frame nearest to it (k/fps), which names the file\n"
           "  --fps N           frame rate of the film clock, 1 to 240 (default 30)\n"
           "  --supersample N   draw every picture N times larger each way (N from 1 to 4,\n"
           "                    default 1) and filter it down to --size, averaging each N x N\n"
           "                    block: smoother thin towers and cables in PNGs and videos;\n"
           "                    costs up to N*N times the drawing; each side of --size times\n"
           "                    N must be at most 8192\n"
           "  --from S --to E   render every frame k from second S up to (not including)\n"
           "                    second E, that is S <= k/fps < E, to frame_NNNNNN.png\n"
           "                    (NNNNNN = k); default S = 0 and E = 230.8, the whole film\n"
           "  --video OUT.mp4   send the frames of --from/--to (default the whole film) to\n"
           "                    ffmpeg as an H.264 video instead of PNG files; needs ffmpeg\n"
           "                    and an even width and height; the song of the same range\n"
           "                    becomes its sound track (AAC)\n"
           "  --song OUT.wav    render the demo's song to a 44100 Hz 16-bit stereo WAV file\n"
           "                    (to its last note plus 3 s); alone or with other options\n"
           "  --out DIR         directory for the PNG files (default: the current directory);\n"
           "                    made when it is missing\n"
           "  --timings         print how long each loading stage takes\n"
           "  --profile         print the mean and worst time of every step of the frames\n"
           "                    played and drawn (scene updates and passes; processor time\n"
           "                    with the GL work finished before and after each step),\n"
           "                    the time of the program's own thread in it, and the\n"
           "                    vertex and fragment program runs where the driver counts\n"
           "                    them\n"
           "  --frame-times     draw every frame of --from/--to (default the whole film)\n"
           "                    without writing it and print how long each took (update,\n"
           "                    drawing and the GL work finished): mean, median, p90, p99\n"
           "                    and worst over all frames and per 10 s of the film, and the\n"
           "                    slowest frames; the first frame drawn is timed apart (what\n"
           "                    the driver does on first use) and not counted\n"
           "  --help            show this text\n"
           "  --version         print the version\n"
           "\n"
           "Every moment is reached by running the film's timeline at every frame time from\n"
           "0 (frame k at t = k / fps), so one-shot events happen as when the film plays.\n"
           "The film draws random numbers while it runs (lightning, birds), once per frame,\n"
           "so pictures depend on --fps: use the same --size and --fps to get the same\n"
           "frames again. Progress is shown on stderr for work longer than a few seconds.\n"
           "Exit code 0 on success, 1 with a one-line message on stderr otherwise.\n";
}

// Seconds with three decimals, zero-padded to seven characters: 50 gives "frame_050.000.png" and
// 3.25 gives "frame_003.250.png"; 1000 s or more makes the name wider.
std::string momentFileName(double seconds) {
    char name[64];
    std::snprintf(name, sizeof name, "frame_%07.3f.png", seconds);
    return name;
}

// Six-digit frame number: frame 42 gives "frame_000042.png", and frames of a million or more make
// the name longer.
std::string rangeFileName(long frame) {
    char name[64];
    std::snprintf(name, sizeof name, "frame_%06ld.png", frame);
    return name;
}

// Divides in double before narrowing to float; frame 45 at 30 fps gives 1.5.
float frameTime(long frame, int fps) { return static_cast<float>(static_cast<double>(frame) / fps); }

// Rounds halves away from zero: 1.25 s at 30 fps is 37.5 frames and gives frame 38, whose time
// through frameTime is about 1.267 s.
long nearestFrame(double seconds, int fps) { return std::lround(seconds * fps); }
