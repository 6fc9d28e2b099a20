#pragma once
// The recorder's --profile: the time of every step of the frames it plays and
// draws (the scenes' advance and draw steps), measured on the processor with
// the GL work finished before and after each step, as a table of the mean and
// the worst time per step.

#include <chrono>
#include <string>
#include <vector>

#include "demo/demo.h"

class StepProfile : public StepTimer {
public:
    void begin(const char* step) override;
    void end(const char* step) override;

    // Steps in the order they first ran: name, count, mean and worst ms.
    std::string table() const;

private:
    struct Entry {
        std::string name;
        long count = 0;
        double totalMs = 0.0;
        double worstMs = 0.0;
    };
    Entry& entry(const char* step);

    std::vector<Entry> entries_;
    std::chrono::steady_clock::time_point started_;
};
