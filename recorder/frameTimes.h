#pragma once
// The recorder's --frame-times: how long each frame of the film takes to
// play and draw, as a distribution (median, p90, p99, worst) rather than a
// mean alone, and which stretches of the film are the slow ones.

#include <string>
#include <vector>

struct FrameTimeSummary {
    long frames = 0;
    double meanMs = 0.0;
    double medianMs = 0.0;
    double p90Ms = 0.0;
    double p99Ms = 0.0;
    double worstMs = 0.0;
    long over33Ms = 0;  // frames slower than 30 a second
    long over50Ms = 0;  // frames slower than 20 a second
};

// The distribution of `milliseconds`; percentiles by nearest rank (the
// smallest time at least that share of the frames does not exceed). All
// zero for no frames.
FrameTimeSummary summarizeFrameTimes(std::vector<double> milliseconds);

// The report: the whole distribution, then one line per stretch of
// `stretchSeconds` of the film (median and worst, by the frames' times in the
// film), then the slowest frames. `frameSeconds[k]` is the film time of the
// frame that took `milliseconds[k]`.
std::string frameTimesReport(const std::vector<double>& milliseconds, const std::vector<double>& frameSeconds,
                             double stretchSeconds, int slowestShown);
