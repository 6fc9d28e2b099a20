/*
 * Summarizes per-frame times as a mean, nearest-rank percentiles, the worst time and counts over
 * 33 and 50 ms, then formats them into a fixed-width text report. summarizeFrameTimes sorts its
 * own copy and feeds percentile(). frameTimesReport prints one summaryLine for all frames, one per
 * stretch of film time, then the slowest frames, which it finds with a partial sort of indices.
 */
#include "recorder/frameTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace {

// Nearest rank in a sorted, non-empty list.
double percentile(const std::vector<double>& sorted, double share) {
    // The rank is ceil(share * n), clamped to 1..n and made zero-based. With 10 times, p90 takes
    // rank 9 (index 8), and p99 takes ceil(9.9) = 10, the largest.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::min(std::max<std::size_t>(rank, 1), sorted.size()) - 1];
}

std::string summaryLine(const char* label, const FrameTimeSummary& s) {
    char line[160];
    // The label is left-aligned in 14 columns to match the header; a longer label pushes the rest
    // of the row to the right.
    std::snprintf(line, sizeof line, "%-14s %6ld %8.1f %8.1f %8.1f %8.1f %8.1f %6ld %6ld\n", label, s.frames, s.meanMs,
                  s.medianMs, s.p90Ms, s.p99Ms, s.worstMs, s.over33Ms, s.over50Ms);
    return line;
}

}  // namespace

FrameTimeSummary summarizeFrameTimes(std::vector<double> milliseconds) {
    FrameTimeSummary s;
    if (milliseconds.empty()) return s;
    std::sort(milliseconds.begin(), milliseconds.end());
    s.frames = static_cast<long>(milliseconds.size());
    s.meanMs = std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0) / static_cast<double>(s.frames);
    s.medianMs = percentile(milliseconds, 0.5);
    s.p90Ms = percentile(milliseconds, 0.9);
    s.p99Ms = percentile(milliseconds, 0.99);
    s.worstMs = milliseconds.back();
    for (double ms : milliseconds) {
        // 1000/30 ≈ 33.3 ms is one frame period at 30 frames a second.
        if (ms > 1000.0 / 30.0) ++s.over33Ms;
        if (ms > 50.0) ++s.over50Ms;
    }
    return s;
}

std::string frameTimesReport(const std::vector<double>& milliseconds, const std::vector<double>& frameSeconds,
                             double stretchSeconds, int slowestShown) {
    std::string out = "frames (s)     frames  mean ms   median      p90      p99    worst   >33ms  >50ms\n";
    out += summaryLine("all", summarizeFrameTimes(milliseconds));
    // The stretches and the slowest list need a film time for each frame, so mismatched lengths
    // print only the overall line.
    if (milliseconds.empty() || milliseconds.size() != frameSeconds.size()) return out;

    // The stretches, in film order.
    std::size_t k = 0;
    while (k < milliseconds.size()) {
        // A stretch starts at the multiple of stretchSeconds at or below the current frame's time.
        // It takes consecutive frames while they lie before its end; with 10 s stretches, a frame
        // at 23.4 s opens "20-30".
        const double start = std::floor(frameSeconds[k] / stretchSeconds) * stretchSeconds;
        std::vector<double> stretch;
        for (; k < milliseconds.size() && frameSeconds[k] < start + stretchSeconds; ++k)
            stretch.push_back(milliseconds[k]);
        char label[32];
        std::snprintf(label, sizeof label, "%g-%g", start, start + stretchSeconds);
        out += summaryLine(label, summarizeFrameTimes(stretch));
    }

    std::vector<std::size_t> order(milliseconds.size());
    std::iota(order.begin(), order.end(), 0);
    // A negative slowestShown shows none, and more than the frame count shows all.
    const std::size_t shown = std::min(order.size(), static_cast<std::size_t>(std::max(slowestShown, 0)));
    // Only the first `shown` indices are ordered, slowest first; ties keep no set order.
    std::partial_sort(order.begin(), order.begin() + static_cast<long>(shown), order.end(),
                      [&](std::size_t a, std::size_t b) { return milliseconds[a] > milliseconds[b]; });
    out += "slowest:";
    char item[48];
    for (std::size_t i = 0; i < shown; ++i) {
        std::snprintf(item, sizeof item, " %.1f ms at %.2f s%s", milliseconds[order[i]], frameSeconds[order[i]],
                      i + 1 < shown ? "," : "");
        out += item;
    }
    return out + "\n";
}
