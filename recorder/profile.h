#pragma once
// The recorder's --profile: the time of every step of the frames it plays and
// draws (the scenes' advance and draw steps), measured on the processor with
// the GL work finished before and after each step, as a table of the mean and
// the worst time per step. Two more columns say where a step's time goes:
// the processor time of the program's own thread (where a software driver
// also runs the vertex programs and sorts triangles into tiles), and, when
// the driver counts them, the vertex and fragment program runs per frame.

#include <chrono>
#include <string>
#include <vector>

#include "demo/demo.h"

class StepProfile : public StepTimer {
public:
    StepProfile();
    ~StepProfile() override;
    StepProfile(const StepProfile&) = delete;
    StepProfile& operator=(const StepProfile&) = delete;

    void begin(const char* step) override;
    void end(const char* step) override;

    // Steps in the order they first ran: name, count, mean and worst ms, mean
    // ms of the program's own thread, and the mean thousands of vertex and
    // fragment program runs ("-" without the driver's counters).
    std::string table() const;

private:
    struct Entry {
        std::string name;
        long count = 0;
        double totalMs = 0.0;
        double worstMs = 0.0;
        double threadMs = 0.0;
        double vertexRuns = 0.0;
        double fragmentRuns = 0.0;
    };
    Entry& entry(const char* step);

    std::vector<Entry> entries_;
    std::chrono::steady_clock::time_point started_;
    double threadStarted_ = 0.0;
    unsigned queries_[2] = {0, 0};  // vertex and fragment program runs; 0 without counters
};
