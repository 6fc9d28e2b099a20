#include "recorder/profile.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

StepProfile::Entry& StepProfile::entry(const char* step) {
    for (Entry& e : entries_) {
        if (e.name == step) return e;
    }
    entries_.push_back(Entry{step});
    return entries_.back();
}

void StepProfile::begin(const char*) {
    glFinish();  // what earlier steps queued is not this step's
    started_ = std::chrono::steady_clock::now();
}

void StepProfile::end(const char* step) {
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    Entry& e = entry(step);
    e.count += 1;
    e.totalMs += ms;
    e.worstMs = std::max(e.worstMs, ms);
}

std::string StepProfile::table() const {
    std::string out = "step                     frames    mean ms   worst ms\n";
    char line[128];
    double meanSum = 0.0;
    for (const Entry& e : entries_) {
        const double mean = e.totalMs / static_cast<double>(e.count);
        meanSum += mean;
        std::snprintf(line, sizeof line, "%-24s %6ld %10.2f %10.2f\n", e.name.c_str(), e.count, mean, e.worstMs);
        out += line;
    }
    std::snprintf(line, sizeof line, "%-24s %6s %10.2f\n", "sum of means", "", meanSum);
    return out + line;
}
