// --profile's table: each step's own-thread time and, where the driver counts
// them, its vertex and fragment program runs per frame.
#include "recorder/profile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gl/driverFeatures.h"
#include "render/mesh.h"
#include "support/gl_fixture.h"

namespace {

// The words of the table's line for `step`, empty when it has none.
std::vector<std::string> rowOf(const std::string& table, const std::string& step) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, step.size() + 1, step + " ") != 0) continue;
        std::istringstream words(line.substr(step.size()));
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        return row;
    }
    return {};
}

}  // namespace

TEST_F(GlTest, ProfileCountsEachStepsOwnProgramRuns) {
    const bool counted = driverHasExtension("GL_ARB_pipeline_statistics_query");
    StepProfile profile;
    for (int frame = 0; frame < 2; ++frame) {
        profile.begin("nothing");
        profile.end("nothing");
        profile.begin("quad");
        drawFullScreenQuad();  // every pixel of the 256 x 256 framebuffer once
        profile.end("quad");
        profile.begin("points");
        glBegin(GL_POINTS);  // 2000 vertices, every one outside the picture
        for (int k = 0; k < 2000; ++k) glVertex2f(3.0f, 3.0f);
        glEnd();
        profile.end("points");
    }
    const std::string table = profile.table();
    SCOPED_TRACE(table);
    // frames, mean, worst, thread ms, k vertex, k fragment
    const std::vector<std::string> quad = rowOf(table, "quad"), nothing = rowOf(table, "nothing"),
                                   points = rowOf(table, "points");
    ASSERT_EQ(6u, quad.size());
    ASSERT_EQ(6u, nothing.size());
    ASSERT_EQ(6u, points.size());
    EXPECT_EQ("2", quad[0]);
    EXPECT_GE(std::stod(quad[3]), 0.0);
    if (!counted) {
        EXPECT_EQ("-", quad[4]);
        EXPECT_EQ("-", quad[5]);
        return;
    }
    EXPECT_LT(std::stod(quad[4]), 0.1);  // four vertices
    EXPECT_EQ("2.0", points[4]);
    EXPECT_EQ("0.0", points[5]);
    // At least every pixel, at most a few runs more for the blocks on the diagonal.
    EXPECT_GE(std::stod(quad[5]), 65.5);
    EXPECT_LT(std::stod(quad[5]), 70.0);
    EXPECT_EQ("0.0", nothing[4]);
    EXPECT_EQ("0.0", nothing[5]);
}
