// The headless recorder behind orvalune-capture: loads the demo in an
// off-screen GL context and renders chosen moments or a range of frames to
// PNG files, or a range of frames to a video through the ffmpeg program.
//
// The film's clock is fixed: frame k is at t = k / fps. Any moment is reached
// by running the timeline at every frame time from 0, so one-shot events of
// the film happen exactly as they would when played. Random draws at run time
// (lightning, birds) happen once per frame, so frames depend on the fps.
#pragma once

#include <string>
#include <vector>

#include "demo/cueSheet.h"

// The film's length in seconds, from the cue sheet.
constexpr double filmSeconds = filmLengthSeconds();

struct CaptureOptions {
    int width = 1024;
    int height = 768;
    int fps = 30;
    std::vector<double> moments;  // --at, in seconds, in the order given
    bool rangeAsked = false;      // --from or --to given
    double from = 0.0;
    double to = filmSeconds;
    std::string outDir = ".";
    std::string videoPath;        // --video
    bool timings = false;
    bool profile = false;         // --profile
    bool help = false;
};

// Reads the command line (without the program name). Returns false with a
// one-line reason in `error` for an unknown option, a missing or malformed
// value, or a combination that cannot work.
bool parseCaptureOptions(const std::vector<std::string>& args, CaptureOptions& options, std::string& error);

// The --help text.
std::string captureUsage();

// File name of the picture of one moment: "frame_050.000.png" for 50 s.
std::string momentFileName(double seconds);
// File name of frame k of a range: "frame_000300.png".
std::string rangeFileName(long frame);

// Time of frame k at the given rate, as the timeline receives it.
float frameTime(long frame, int fps);
// The frame nearest to a moment: moments are shown by frames of the clock,
// so that the pictures never depend on which other moments were asked for.
long nearestFrame(double seconds, int fps);

// Writes an RGB PNG from bottom-up RGBA rows (as glReadPixels gives them).
// Returns false with a reason when the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgbaBottomUp,
              std::string& error);

// Does everything the options ask for. Returns the process exit code: 0 on
// success, 1 after printing one line "orvalune-capture: ..." on stderr.
int runCapture(const CaptureOptions& options);
