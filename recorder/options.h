// The recorder's command line: what to record, where, at which size and rate,
// and the names and times of the frames it writes.
//
// The film's clock is fixed: frame k is at t = k / fps.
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
    int supersample = 1;          // --supersample: drawn N times larger each way, filtered down
    std::vector<double> moments;  // --at, in seconds, in the order given
    bool rangeAsked = false;      // --from or --to given
    double from = 0.0;
    double to = filmSeconds;
    std::string outDir = ".";
    std::string videoPath;  // --video
    std::string songPath;   // --song
    bool timings = false;
    bool profile = false;     // --profile
    bool frameTimes = false;  // --frame-times: time every frame of the range, write nothing
    bool help = false;
};

// Reads the command line (without the program name). Returns false with a
// one-line reason in `error` for an unknown option, a missing or malformed
// value, or a combination that cannot work.
bool parseCaptureOptions(const std::vector<std::string>& args, CaptureOptions& options, std::string& error);

// The --help text.
std::string captureUsage();

// A time as the messages show it: "50", "230.8".
std::string secondsText(double seconds);

// File name of the picture of one moment: "frame_050.000.png" for 50 s.
std::string momentFileName(double seconds);
// File name of frame k of a range: "frame_000300.png".
std::string rangeFileName(long frame);

// Time of frame k at the given rate, as the timeline receives it.
float frameTime(long frame, int fps);
// The frame nearest to a moment: moments are shown by frames of the clock,
// so that the pictures never depend on which other moments were asked for.
long nearestFrame(double seconds, int fps);
