// The frame-time distribution of --frame-times: percentiles by nearest rank,
// the counts of slow frames, and the report's stretches and slowest frames.
#include "recorder/frameTimes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Nearest rank takes the value at rank ceil(p / 100 * n) of the sorted times: for {10, 20} the
// median is rank 1 → 10 and p90 is rank ceil(1.8) = 2 → 20. The counts are strictly above the
// limit: 34..100 gives 67 and 51..100 gives 50. An empty list gives zeros throughout.
TEST(FrameTimes, DistributionByNearestRank) {
    struct Case {
        std::vector<double> ms;
        double median, p90, p99, worst, mean;
        long over33, over50;
    };
    std::vector<double> hundred;  // 1..100, shuffled order must not matter
    // Filling from 100 down makes the summary sort the times itself.
    for (int k = 100; k >= 1; --k) hundred.push_back(k);
    const Case cases[] = {
        {{}, 0, 0, 0, 0, 0, 0, 0},
        {{40.0}, 40, 40, 40, 40, 40, 1, 0},
        {{10.0, 30.0, 20.0}, 20, 30, 30, 30, 20, 0, 0},
        {{10.0, 20.0}, 10, 20, 20, 20, 15, 0, 0},
        {hundred, 50, 90, 99, 100, 50.5, 67, 50},
    };
    for (const Case& c : cases) {
        const FrameTimeSummary s = summarizeFrameTimes(c.ms);
        // The sizes 0, 1, 3, 2 and 100 all differ, so the size alone names the failing case.
        SCOPED_TRACE(c.ms.size());
        EXPECT_EQ(static_cast<long>(c.ms.size()), s.frames);
        EXPECT_DOUBLE_EQ(c.median, s.medianMs);
        EXPECT_DOUBLE_EQ(c.p90, s.p90Ms);
        EXPECT_DOUBLE_EQ(c.p99, s.p99Ms);
        EXPECT_DOUBLE_EQ(c.worst, s.worstMs);
        EXPECT_DOUBLE_EQ(c.mean, s.meanMs);
        EXPECT_EQ(c.over33, s.over33Ms);
        EXPECT_EQ(c.over50, s.over50Ms);
    }
}

TEST(FrameTimes, ReportShowsStretchesInFilmOrderAndTheSlowestFrames) {
    // Three frames in 0-10 s, two in 10-20 s, one in 20-30 s.
    const std::vector<double> ms = {10, 12, 11, 80, 20, 30};
    // 9.9 s falls in 0-10 and 10.0 s in 10-20, so each stretch includes its start and excludes its
    // end.
    const std::vector<double> at = {0.0, 5.0, 9.9, 10.0, 19.0, 25.0};
    const std::string report = frameTimesReport(ms, at, 10.0, 2);
    // The leading newline anchors each label to a line start, so "0-10 " cannot match inside
    // another label.
    const std::size_t all = report.find("\nall ");
    const std::size_t first = report.find("\n0-10 ");
    const std::size_t second = report.find("\n10-20 ");
    const std::size_t third = report.find("\n20-30 ");
    ASSERT_NE(std::string::npos, all) << report;
    ASSERT_NE(std::string::npos, first) << report;
    ASSERT_NE(std::string::npos, second) << report;
    ASSERT_NE(std::string::npos, third) << report;
    EXPECT_LT(all, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // With a last argument of 2, two frames are listed, slowest first, milliseconds to one decimal
    // and seconds to two.
    EXPECT_NE(std::string::npos, report.find("slowest: 80.0 ms at 10.00 s, 30.0 ms at 25.00 s\n")) << report;
}
