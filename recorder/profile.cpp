/*
 * Measures each named step of the film as a StepTimer: begin() waits for queued GL work, starts
 * the program-run queries when the driver has them, and notes wall and thread time; end() waits
 * again, then adds the elapsed figures to that step's entry. begin and end must alternate, because
 * the single pair of queries and the start times are shared by every step. table() turns the
 * totals into per-run means.
 */
#include "recorder/profile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "gl/driverFeatures.h"
#include "gl/extensions.h"

namespace {

// Counter targets of the pipeline statistics queries.
constexpr GLenum kVertexProgramRuns = 0x82F0;    // GL_VERTEX_SHADER_INVOCATIONS_ARB
constexpr GLenum kFragmentProgramRuns = 0x82F4;  // GL_FRAGMENT_SHADER_INVOCATIONS_ARB
constexpr GLenum kCounterTargets[2] = {kVertexProgramRuns, kFragmentProgramRuns};

// Counters are used only when every query entry point is loaded and the extension is reported.
bool driverCountsProgramRuns() {
    return glGenQueriesARB && glBeginQueryARB && glEndQueryARB && glGetQueryObjectuivARB &&
           driverHasExtension("GL_ARB_pipeline_statistics_query");
}

// Processor time of the calling thread, in milliseconds.
double threadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

}  // namespace

StepProfile::StepProfile() {
    // Pending GL errors are drained so a failure here is not reported by a later glGetError check.
    if (driverCountsProgramRuns()) glGenQueriesARB(2, queries_);
    while (glGetError() != GL_NO_ERROR) {
    }
}

StepProfile::~StepProfile() {
    if (queries_[0] && glDeleteQueriesARB) glDeleteQueriesARB(2, queries_);
}

// Linear search by name; a new name is appended, so the table lists steps in the order they first
// ended.
StepProfile::Entry& StepProfile::entry(const char* step) {
    for (Entry& e : entries_) {
        if (e.name == step) return e;
    }
    entries_.push_back(Entry{step});
    return entries_.back();
}

void StepProfile::begin(const char*) {
    glFinish();  // what earlier steps queued is not this step's
    if (queries_[0]) {
        for (int k = 0; k < 2; ++k) glBeginQueryARB(kCounterTargets[k], queries_[k]);
    }
    threadStarted_ = threadMilliseconds();
    started_ = std::chrono::steady_clock::now();
}

void StepProfile::end(const char* step) {
    // Waiting here puts this step's queued GL work inside its measured time.
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    const double threadMs = threadMilliseconds() - threadStarted_;
    Entry& e = entry(step);
    e.count += 1;
    e.totalMs += ms;
    e.worstMs = std::max(e.worstMs, ms);
    e.threadMs += threadMs;
    if (queries_[0]) {
        GLuint runs[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            glEndQueryARB(kCounterTargets[k]);
            // The result is read synchronously; after glFinish it is already available.
            glGetQueryObjectuivARB(queries_[k], GL_QUERY_RESULT_ARB, &runs[k]);
        }
        e.vertexRuns += runs[0];
        e.fragmentRuns += runs[1];
    }
}

std::string StepProfile::table() const {
    std::string out = "step                     frames    mean ms   worst ms  thread ms  k vertex  k fragment\n";
    char line[160];
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (const Entry& e : entries_) {
        const double n = static_cast<double>(e.count);
        // n is at least 1, since an entry is only made in end(), which counts it at once.
        const double mean = e.totalMs / n, thread = e.threadMs / n;
        // Runs per frame in thousands: 2,400,000 fragment runs over 4 runs of the step print as
        // 600.0.
        const double vertex = e.vertexRuns / n / 1e3, fragment = e.fragmentRuns / n / 1e3;
        // The bottom row adds the per-step means, not the totals.
        sums[0] += mean;
        sums[1] += thread;
        sums[2] += vertex;
        sums[3] += fragment;
        if (queries_[0]) {
            std::snprintf(line, sizeof line, "%-24s %6ld %10.2f %10.2f %10.2f %9.1f %11.1f\n", e.name.c_str(), e.count,
                          mean, e.worstMs, thread, vertex, fragment);
        } else {
            std::snprintf(line, sizeof line, "%-24s %6ld %10.2f %10.2f %10.2f %9s %11s\n", e.name.c_str(), e.count,
                          mean, e.worstMs, thread, "-", "-");
        }
        out += line;
    }
    if (queries_[0]) {
        std::snprintf(line, sizeof line, "%-24s %6s %10.2f %10s %10.2f %9.1f %11.1f\n", "sum of means", "", sums[0], "",
                      sums[1], sums[2], sums[3]);
    } else {
        std::snprintf(line, sizeof line, "%-24s %6s %10.2f %10s %10.2f\n", "sum of means", "", sums[0], "", sums[1]);
    }
    return out + line;
}
