#include "recorder/recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "demo/demo.h"
#include "platform/headless.h"
#include "recorder/profile.h"

extern char** environ;

namespace {

const char* const programName = "orvalune-capture";

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

bool isOptionWord(const std::string& word) { return word.size() > 1 && word[0] == '-' && word[1] == '-'; }

bool parseNumber(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    return errno == 0 && end == word.c_str() + word.size() && std::isfinite(value);
}

bool parseWholeNumber(const std::string& word, long low, long high, long& value) {
    if (word.empty() || word[0] == '+' || word[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(word.c_str(), &end, 10);
    return errno == 0 && end == word.c_str() + word.size() && value >= low && value <= high;
}

constexpr long minSide = 16;
constexpr long maxSide = 8192;
constexpr long maxFps = 240;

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

std::string secondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// ---------------------------------------------------------------------------
// Progress on stderr, shown only for work that lasts more than two seconds
// ---------------------------------------------------------------------------

class ProgressBar {
public:
    ProgressBar(const char* label, long total)
        : label_(label), total_(std::max(total, 1L)), start_(Clock::now()), terminal_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressBar() { finish(); }

    void update(long done) {
        const Clock::time_point now = Clock::now();
        if (now - start_ < std::chrono::seconds(2)) return;
        const int percent = static_cast<int>(100 * std::min(done, total_) / total_);
        if (terminal_) {
            if (shown_ && now - lastDraw_ < std::chrono::milliseconds(100) && done < total_) return;
            const int width = 30;
            const int filled = percent * width / 100;
            std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%ld/%ld)", label_, filled,
                         "##############################", width - filled, "", percent, done, total_);
        } else {
            // Logs get one line per tenth instead of a redrawn bar.
            if (shown_ && percent / 10 == lastPercent_ / 10) return;
            std::fprintf(stderr, "%s %d%% (%ld/%ld)\n", label_, percent, done, total_);
        }
        std::fflush(stderr);
        shown_ = true;
        lastDraw_ = now;
        lastPercent_ = percent;
    }

    void finish() {
        if (shown_ && terminal_) std::fprintf(stderr, "\n");
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    const char* label_;
    long total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool terminal_;
    bool shown_ = false;
    int lastPercent_ = -1;
};

// ---------------------------------------------------------------------------
// ffmpeg, fed raw frames through a pipe (argument vector, no shell)
// ---------------------------------------------------------------------------

class VideoPipe {
public:
    ~VideoPipe() {
        std::string ignored;
        close(ignored);
    }

    bool open(const std::string& path, int width, int height, int fps, std::string& error) {
        int fds[2];
        if (pipe(fds) != 0) {
            error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
            return false;
        }
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);

        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string rate = std::to_string(fps);
        // A relative name goes through "./" so that ffmpeg never reads it as
        // an option ("-x.mp4") or a protocol ("http:...").
        const std::string target = (!path.empty() && path[0] == '/') ? path : "./" + path;
        const char* argv[] = {"ffmpeg",  "-hide_banner", "-loglevel", "error",   "-y",      "-f",
                              "rawvideo", "-pixel_format", "rgba",   "-video_size", size.c_str(), "-framerate",
                              rate.c_str(), "-i",        "pipe:0",   "-vf",     "vflip",   "-c:v",
                              "libx264", "-pix_fmt",     "yuv420p",  "-crf",    "18",      target.c_str(),
                              nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const int result = posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (result != 0) {
            ::close(fds[1]);
            pid_ = -1;
            error = std::string("cannot start ffmpeg: ") + std::strerror(result);
            return false;
        }
        fd_ = fds[1];
        return true;
    }

    bool write(const unsigned char* data, std::size_t size, std::string& error) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = "ffmpeg stopped taking frames";
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closes the pipe and waits for ffmpeg; false when it did not succeed.
    bool close(std::string& error) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ < 0) return true;
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(pid_, &status, 0);
        } while (waited < 0 && errno == EINTR);
        pid_ = -1;
        if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error = "ffmpeg failed to write the video";
            return false;
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// ---------------------------------------------------------------------------
// The film, driven at a fixed frame rate
// ---------------------------------------------------------------------------

// Runs the timeline at every frame time from 0, so that the state at any
// frame is the one the film reaches when played at this rate.
class FilmClock {
public:
    FilmClock(Demo& demo, int fps) : demo_(demo), fps_(fps) {}

    // Updates every frame up to and including `frame` that has not run yet.
    // Returns false when the film has ended by then.
    bool advanceTo(long frame) {
        for (; nextFrame_ <= frame; ++nextFrame_) {
            if (ended_ || demo_.update(frameTime(nextFrame_, fps_)) != 0) {
                ended_ = true;
                return false;
            }
        }
        return !ended_;
    }

    // Brings the film to `frame`, ready to be drawn as it is when played.
    // Every pass sets the GL state it draws with, so a frame draws the same
    // whether or not the frame before it was drawn.
    bool prepareToDraw(long frame) { return advanceTo(frame); }

private:
    Demo& demo_;
    int fps_;
    long nextFrame_ = 0;
    bool ended_ = false;
};

bool writableDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

// Makes `path` and every missing directory above it (like mkdir -p).
bool makeDirectories(const std::string& path) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) == 0) return true;
    const std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string parentDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return 1;
}

void readPicture(int width, int height, std::vector<unsigned char>& rgba) {
    rgba.resize(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

// Runs the fourteen loading stages, timing each.
void loadDemo(Demo& demo, const CaptureOptions& options, std::vector<double>& stageMilliseconds) {
    const int renderHeight = static_cast<int>(static_cast<float>(options.height) * 0.75f);
    ProgressBar progress("loading", Demo::stageCount);
    for (int stage = 0;; ++stage) {
        const auto start = std::chrono::steady_clock::now();
        const int ran = demo.loadStage(options.width, renderHeight, stage);
        const auto end = std::chrono::steady_clock::now();
        if (!ran) break;
        stageMilliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        progress.update(stage + 1);
    }
}

int renderMoments(Demo& demo, HeadlessContext& context, const CaptureOptions& options) {
    // Each moment is shown by the frame of the clock nearest to it, so that
    // asking for more moments never changes the pictures of the others.
    std::vector<long> frames;
    for (double moment : options.moments) frames.push_back(nearestFrame(moment, options.fps));
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());

    FilmClock clock(demo, options.fps);
    std::vector<unsigned char> rgba;
    ProgressBar progress("rendering", frames.back() + 1);
    for (long frame : frames) {
        const double seconds = static_cast<double>(frame) / options.fps;
        if (!clock.prepareToDraw(frame)) return fail(secondsText(seconds) + " s lies past the end of the film");
        demo.render();
        context.swapBuffers();
        readPicture(options.width, options.height, rgba);
        const std::string path = joinPath(options.outDir, momentFileName(seconds));
        std::string error;
        if (!writePng(path, options.width, options.height, rgba, error)) return fail(error);
        progress.update(frame + 1);
        progress.finish();
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

int renderRange(Demo& demo, HeadlessContext& context, const CaptureOptions& options) {
    const int fps = options.fps;
    long first = 0;
    while (frameTime(first, fps) < options.from) ++first;
    long last = first;  // one past the last frame
    while (frameTime(last, fps) < options.to) ++last;

    VideoPipe video;
    std::string error;
    const bool toVideo = !options.videoPath.empty();
    if (toVideo && !video.open(options.videoPath, options.width, options.height, fps, error)) return fail(error);

    FilmClock clock(demo, fps);
    std::vector<unsigned char> rgba;
    ProgressBar progress(toVideo ? "encoding" : "rendering", last);
    for (long frame = 0; frame < last; ++frame) {
        progress.update(frame + 1);
        if (frame < first) {
            if (!clock.advanceTo(frame)) break;  // the film ended
            continue;
        }
        if (!clock.prepareToDraw(frame)) break;
        demo.render();
        context.swapBuffers();
        readPicture(options.width, options.height, rgba);
        if (toVideo) {
            if (!video.write(rgba.data(), rgba.size(), error)) return fail(error);
        } else if (!writePng(joinPath(options.outDir, rangeFileName(frame)), options.width, options.height, rgba,
                             error)) {
            return fail(error);
        }
    }
    progress.finish();
    if (toVideo && !video.close(error)) return fail(error);
    if (toVideo) std::printf("%s\n", options.videoPath.c_str());
    return 0;
}

}  // namespace

bool parseCaptureOptions(const std::vector<std::string>& args, CaptureOptions& options, std::string& error) {
    CaptureOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool hasValue = i + 1 < args.size() && !isOptionWord(args[i + 1]);
        auto needValue = [&]() {
            if (!hasValue) error = option + " needs a value (see --help)";
            return hasValue;
        };
        if (option == "--help" || option == "-h") {
            o.help = true;
        } else if (option == "--timings") {
            o.timings = true;
        } else if (option == "--profile") {
            o.profile = true;
        } else if (option == "--size") {
            if (!needValue()) return false;
            if (!parseSize(args[++i], o.width, o.height)) {
                error = "--size '" + args[i] + "' is not WIDTHxHEIGHT with both from " + std::to_string(minSide) +
                        " to " + std::to_string(maxSide);
                return false;
            }
        } else if (option == "--at") {
            if (!needValue()) return false;
            while (i + 1 < args.size() && !isOptionWord(args[i + 1])) {
                double seconds = 0.0;
                const std::string& word = args[++i];
                if (!parseNumber(word, seconds) || seconds < 0.0 || seconds >= filmSeconds) {
                    error = "--at '" + word + "' is not a time in seconds from 0 to below " +
                            secondsText(filmSeconds) + " (the end of the film)";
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
            o.outDir = args[++i];
        } else if (option == "--video") {
            if (!needValue()) return false;
            o.videoPath = args[++i];
        } else {
            error = "unknown option '" + option + "' (see --help)";
            return false;
        }
    }
    if (o.help) {
        options = o;
        return true;
    }
    const bool range = o.rangeAsked || !o.videoPath.empty();
    if (!o.moments.empty() && range) {
        error = "--at renders single moments; it cannot be combined with --from, --to or --video";
        return false;
    }
    if (range && o.from >= o.to) {
        error = "--from " + secondsText(o.from) + " must lie before --to " + secondsText(o.to);
        return false;
    }
    if (!o.videoPath.empty() && (o.width % 2 != 0 || o.height % 2 != 0)) {
        error = "--video needs an even width and height";
        return false;
    }
    if (o.profile && o.moments.empty() && !range) {
        error = "--profile times the frames of --at, --from/--to or --video; give one of them";
        return false;
    }
    if (o.moments.empty() && !range && !o.timings) {
        error = "nothing to do: give --at, --from/--to, --video or --timings (see --help)";
        return false;
    }
    options = o;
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
           "  --from S --to E   render every frame k from second S up to (not including)\n"
           "                    second E, that is S <= k/fps < E, to frame_NNNNNN.png\n"
           "                    (NNNNNN = k); default S = 0 and E = 230.8, the whole film\n"
           "  --video OUT.mp4   send the frames of --from/--to (default the whole film) to\n"
           "                    ffmpeg as an H.264 video instead of PNG files; needs ffmpeg\n"
           "                    and an even width and height\n"
           "  --out DIR         directory for the PNG files (default: the current directory);\n"
           "                    made when it is missing\n"
           "  --timings         print how long each loading stage takes\n"
           "  --profile         print the mean and worst time of every step of the frames\n"
           "                    played and drawn (scene updates and passes; processor time\n"
           "                    with the GL work finished before and after each step)\n"
           "  --help            show this text\n"
           "\n"
           "Every moment is reached by running the film's timeline at every frame time from\n"
           "0 (frame k at t = k / fps), so one-shot events happen as when the film plays.\n"
           "The film draws random numbers while it runs (lightning, birds), once per frame,\n"
           "so pictures depend on --fps: use the same --size and --fps to get the same\n"
           "frames again. Progress is shown on stderr for work longer than a few seconds.\n"
           "Exit code 0 on success, 1 with a one-line message on stderr otherwise.\n";
}

std::string momentFileName(double seconds) {
    char name[64];
    std::snprintf(name, sizeof name, "frame_%07.3f.png", seconds);
    return name;
}

std::string rangeFileName(long frame) {
    char name[64];
    std::snprintf(name, sizeof name, "frame_%06ld.png", frame);
    return name;
}

float frameTime(long frame, int fps) { return static_cast<float>(static_cast<double>(frame) / fps); }

long nearestFrame(double seconds, int fps) { return std::lround(seconds * fps); }

bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgbaBottomUp,
              std::string& error) {
    if (width <= 0 || height <= 0 || rgbaBottomUp.size() < static_cast<std::size_t>(width) * height * 4) {
        error = "no picture to write to " + path;
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // GL rows run bottom-up; PNG rows top-down. Alpha is dropped: the
    // picture is opaque whatever the framebuffer's alpha holds.
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* src = rgbaBottomUp.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[3 * x + 0] = src[4 * x + 0];
            row[3 * x + 1] = src[4 * x + 1];
            row[3 * x + 2] = src[4 * x + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int runCapture(const CaptureOptions& options) {
    const bool range = options.rangeAsked || !options.videoPath.empty();
    const bool writesPng = !options.moments.empty() || (range && options.videoPath.empty());
    if (writesPng && !makeDirectories(options.outDir))
        return fail("cannot make directory '" + options.outDir + "'");
    if (writesPng && !writableDirectory(options.outDir))
        return fail("cannot write to directory '" + options.outDir + "'");
    if (!options.videoPath.empty() && !writableDirectory(parentDirectory(options.videoPath)))
        return fail("cannot write '" + options.videoPath + "': its directory is missing or not writable");
    // A dead ffmpeg must show up as a failed write, not end the process.
    if (!options.videoPath.empty()) std::signal(SIGPIPE, SIG_IGN);

    HeadlessContext context;
    if (!context.create(options.width, options.height)) return fail("no OpenGL context: " + context.error());
    glViewport(0, 0, options.width, options.height);

    // Like the program's own, the Demo lives until the process ends.
    Demo* demo = new Demo();
    demo->liveSound = false;
    std::vector<double> stageMilliseconds;
    loadDemo(*demo, options, stageMilliseconds);
    if (options.timings) {
        double total = 0.0;
        for (std::size_t stage = 0; stage < stageMilliseconds.size(); ++stage) {
            std::printf("stage %2zu %10.1f ms\n", stage, stageMilliseconds[stage]);
            total += stageMilliseconds[stage];
        }
        std::printf("total    %10.1f ms\n", total);
    }
    std::fflush(stdout);

    StepProfile profile;
    if (options.profile) demo->stepTimer = &profile;
    int result = 0;
    if (!options.moments.empty()) {
        result = renderMoments(*demo, context, options);
    } else if (range) {
        result = renderRange(*demo, context, options);
    }
    demo->stepTimer = nullptr;
    if (options.profile && result == 0) std::fputs(profile.table().c_str(), stdout);
    return result;
}
