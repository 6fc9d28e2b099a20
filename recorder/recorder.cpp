#include "recorder/recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "demo/demo.h"
#include "gl/driverFeatures.h"
#include "platform/headless.h"
#include "platform/safeOutput.h"
#include "recorder/ffmpeg.h"
#include "recorder/frameTimes.h"
#include "recorder/frameWriter.h"
#include "recorder/options.h"
#include "recorder/profile.h"
#include "recorder/soundtrack.h"

namespace {

const char* const programName = "orvalune-capture";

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
            std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%ld/%ld)", label_, filled, "##############################",
                         width - filled, "", percent, done, total_);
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

std::string parentDirectory(const std::string& path);

// True when `path` is a writable directory, or missing and makeable: its
// nearest existing ancestor is a writable directory.
bool directoryCanBeMade(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return writableDirectory(path);
    std::string above = path;
    while (!above.empty() && above.back() == '/' && above.size() > 1) above.pop_back();
    const std::string parent = parentDirectory(above);
    if (parent == above) return false;
    return directoryCanBeMade(parent);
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

// A video frame that could not be sent: ffmpeg has stopped, and its own
// reason, when it gave one, goes into the same line.
std::string videoFailure(const std::string& error, Ffmpeg& video) {
    std::string why;
    if (video.finish(why)) return error;
    return error + " (" + why + ")";
}

// The size the film is drawn at: --size, times --supersample each way.
int drawnWidth(const CaptureOptions& options) { return options.width * options.supersample; }
int drawnHeight(const CaptureOptions& options) { return options.height * options.supersample; }

// Reads the finished picture (of the drawn size) into a buffer from the writer.
std::vector<unsigned char> readPicture(const CaptureOptions& options, FrameWriter& writer) {
    std::vector<unsigned char> rgba = writer.buffer();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, drawnWidth(options), drawnHeight(options), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Runs the fourteen loading stages, timing each.
void loadDemo(Demo& demo, const CaptureOptions& options, std::vector<double>& stageMilliseconds) {
    const int renderHeight = static_cast<int>(static_cast<float>(drawnHeight(options)) * 0.75f);
    ProgressBar progress("loading", Demo::stageCount);
    for (int stage = 0;; ++stage) {
        const auto start = std::chrono::steady_clock::now();
        const int ran = demo.loadStage(drawnWidth(options), renderHeight, stage);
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

    // Only the moments' own frames are drawn; the frames between only update.
    FilmClock clock(demo, options.fps);
    FrameWriter writer(options.width, options.height, options.supersample, nullptr);
    ProgressBar progress("rendering", frames.back() + 1);
    for (long frame : frames) {
        const double seconds = static_cast<double>(frame) / options.fps;
        if (!clock.prepareToDraw(frame)) {
            // What was drawn before is still written; a failure there comes first.
            if (!writer.finish()) return fail(writer.error());
            return fail(secondsText(seconds) + " s lies past the end of the film");
        }
        demo.render();
        context.swapBuffers();
        progress.update(frame + 1);
        progress.finish();
        // The file is written (and its name printed) while the next moment plays.
        if (!writer.write(readPicture(options, writer), joinPath(options.outDir, momentFileName(seconds)), true))
            return fail(writer.error());
    }
    if (!writer.finish()) return fail(writer.error());
    return 0;
}

int renderRange(Demo& demo, HeadlessContext& context, const CaptureOptions& options) {
    const int fps = options.fps;
    long first = 0;
    while (frameTime(first, fps) < options.from) ++first;
    long last = first;  // one past the last frame
    while (frameTime(last, fps) < options.to) ++last;

    // The video is encoded beside its target under a temporary name, its
    // soundtrack added into a second one, which replaces the target only
    // when all went well: a failure or a signal leaves the old video as it was.
    Ffmpeg video;
    std::string error;
    const bool toVideo = !options.videoPath.empty();
    SafeOutput silentVideo(options.videoPath);
    if (toVideo && !silentVideo.open(error)) return fail(error);
    if (toVideo && !video.start({"-f",
                                 "rawvideo",
                                 "-pixel_format",
                                 "rgba",
                                 "-video_size",
                                 std::to_string(options.width) + "x" + std::to_string(options.height),
                                 "-framerate",
                                 std::to_string(fps),
                                 "-i",
                                 "pipe:0",
                                 "-vf",
                                 "vflip",
                                 "-c:v",
                                 "libx264",
                                 "-preset",
                                 "veryfast",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-crf",
                                 "18",
                                 ffmpegPath(silentVideo.temporaryPath())},
                                Ffmpeg::Input::pipe, error))
        return fail(error);

    // The frames before the range only update; each frame of the range is
    // drawn, and written while the next one draws.
    FilmClock clock(demo, fps);
    FrameWriter writer(options.width, options.height, options.supersample, toVideo ? &video : nullptr);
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
        const std::string path = toVideo ? std::string() : joinPath(options.outDir, rangeFileName(frame));
        if (!writer.write(readPicture(options, writer), path)) return fail(videoFailure(writer.error(), video));
    }
    if (!writer.finish()) return fail(videoFailure(writer.error(), video));
    progress.finish();
    if (!toVideo) return 0;
    if (!video.finish(error)) return fail("ffmpeg failed to write the video: " + error);
    SafeOutput finalVideo(options.videoPath);
    if (!finalVideo.open(error) ||
        !muxSoundtrack(silentVideo.temporaryPath(), finalVideo.temporaryPath(), options.from, options.to, error) ||
        !finalVideo.commit(error))
        return fail(error);
    std::printf("%s\n", options.videoPath.c_str());
    return 0;
}

// Draws every frame of the range as the film plays it, timing each from the
// start of its update to the end of its GL work; writes nothing.
int timeFrames(Demo& demo, HeadlessContext& context, const CaptureOptions& options) {
    const int fps = options.fps;
    long first = 0;
    while (frameTime(first, fps) < options.from) ++first;
    long last = first;  // one past the last frame
    while (frameTime(last, fps) < options.to) ++last;

    FilmClock clock(demo, fps);
    ProgressBar progress("timing", last);
    std::vector<double> milliseconds, seconds;
    double firstFrameMs = -1.0;
    for (long frame = 0; frame < last; ++frame) {
        progress.update(frame + 1);
        if (frame < first) {
            if (!clock.advanceTo(frame)) break;
            continue;
        }
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        if (!clock.prepareToDraw(frame)) break;
        demo.render();
        glFinish();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        context.swapBuffers();
        if (firstFrameMs < 0.0) {
            firstFrameMs = ms;
            continue;
        }
        milliseconds.push_back(ms);
        seconds.push_back(static_cast<double>(frame) / fps);
    }
    progress.finish();
    std::printf("frame times at %dx%d, %d fps; first frame drawn %.1f ms (not counted)\n", options.width,
                options.height, fps, firstFrameMs < 0.0 ? 0.0 : firstFrameMs);
    std::fputs(frameTimesReport(milliseconds, seconds, 10.0, 10).c_str(), stdout);
    return 0;
}

// Plays and records the film as the options ask.
int record(const CaptureOptions& options) {
    const bool range = options.rangeAsked || !options.videoPath.empty();
    const bool writesPng = !options.frameTimes && (!options.moments.empty() || (range && options.videoPath.empty()));
    // --out is only checked here: it is made once the film has loaded, so a run
    // that cannot start leaves no empty folder behind.
    if (writesPng && !directoryCanBeMade(options.outDir))
        return fail("cannot write to directory '" + options.outDir + "'");
    if (!options.videoPath.empty() && !writableDirectory(parentDirectory(options.videoPath)))
        return fail("cannot write '" + options.videoPath + "': its directory is missing or not writable");

    // With --supersample the film is drawn larger and every picture shrunk
    // to --size. Lines (the cables) widen with it, so they keep their weight
    // in the shrunk picture; texts are fitted to the drawn window anyway.
    // Like the program's own, the Demo lives until the process ends; what of
    // its loading needs no context goes on while the context is made.
    Demo* demo = new Demo();
    demo->liveSound = false;
    demo->beginLoading();

    HeadlessContext context;
    if (!context.create(drawnWidth(options), drawnHeight(options)))
        return fail("no OpenGL context: " + context.error());
    // Everything the film needs of the driver, before anything is loaded.
    if (!requireGlFeatures(programName)) return 1;
    glViewport(0, 0, drawnWidth(options), drawnHeight(options));
    if (options.supersample > 1) glLineWidth(static_cast<float>(options.supersample));

    std::vector<double> stageMilliseconds;
    loadDemo(*demo, options, stageMilliseconds);
    // A shader program that did not build or an incomplete framebuffer would
    // leave a pass drawing nothing: no pictures of such a film.
    if (!requireGlSetupComplete(programName)) return 1;
    if (writesPng && !makeDirectories(options.outDir)) return fail("cannot make directory '" + options.outDir + "'");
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
    if (options.frameTimes) {
        result = timeFrames(*demo, context, options);
    } else if (!options.moments.empty()) {
        result = renderMoments(*demo, context, options);
    } else if (range) {
        result = renderRange(*demo, context, options);
    }
    demo->stepTimer = nullptr;
    if (options.profile && result == 0) std::fputs(profile.table().c_str(), stdout);
    return result;
}

}  // namespace

int runRecorder(const std::vector<std::string>& args) {
    CaptureOptions options;
    std::string error;
    if (!parseCaptureOptions(args, options, error)) return fail(error);
    if (options.help) {
        std::fputs(captureUsage().c_str(), stdout);
        return 0;
    }
    if (!options.songPath.empty()) {
        if (!writeSongFile(options.songPath, error)) return fail(error);
        std::printf("%s\n", options.songPath.c_str());
        std::fflush(stdout);
    }
    const bool recordsFilm = !options.moments.empty() || options.rangeAsked || !options.videoPath.empty() ||
                             options.timings || options.frameTimes;
    if (!recordsFilm) return 0;
    return record(options);
}
