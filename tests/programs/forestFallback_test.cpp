// The forest on a driver without texture arrays: the recorder run with
// GL_EXT_texture_array taken out of Mesa's extension list draws the same
// trees (each plane approximation with its own quad), prints no compiler
// log and succeeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pictureFile.h"
#include "support/runProgram.h"

namespace {

const std::string capture = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-capture";

// Runs the recorder with `args` and MESA_EXTENSION_OVERRIDE set to `override`
// (taken out of the environment when empty); stdout and stderr together are kept.
ProgramRun runRecorder(const std::vector<std::string>& args, const std::string& override) {
    ProgramOptions options;
    options.environment.push_back(override.empty() ? "MESA_EXTENSION_OVERRIDE" : "MESA_EXTENSION_OVERRIDE=" + override);
    options.keepOutput = true;
    return runProgram(capture, args, options);
}

}  // namespace

TEST(ForestFallback, WithoutTextureArraysTheForestLooksTheSame) {
    const std::string withArrays = freshDirectory("forest_arrays");
    const std::string without = freshDirectory("forest_no_arrays");
    ASSERT_FALSE(withArrays.empty());
    ASSERT_FALSE(without.empty());
    // The opening flight through the trees.
    const std::vector<std::string> args = {"--size", "320x240", "--fps", "10", "--at", "2"};
    std::vector<std::string> a = args, b = args;
    a.insert(a.end(), {"--out", withArrays});
    b.insert(b.end(), {"--out", without});

    const ProgramRun normal = runRecorder(a, "");
    ASSERT_EQ(0, normal.exitCode) << normal.err;
    const ProgramRun fallback = runRecorder(b, "-GL_EXT_texture_array");
    ASSERT_EQ(0, fallback.exitCode) << fallback.err;
    EXPECT_EQ(std::string::npos, fallback.err.find("InfoLog")) << fallback.err;
    EXPECT_EQ(std::string::npos, fallback.err.find("glError")) << fallback.err;

    std::vector<unsigned char> p, q;
    ASSERT_TRUE(readRgb(withArrays + "/frame_002.000.png", p));
    ASSERT_TRUE(readRgb(without + "/frame_002.000.png", q));
    ASSERT_EQ(p.size(), q.size());
    double sum = 0.0;
    int white = 0;
    for (size_t i = 0; i < p.size(); ++i) sum += std::abs(static_cast<int>(p[i]) - static_cast<int>(q[i]));
    for (size_t i = 0; i + 2 < q.size(); i += 3) white += (q[i] > 240 && q[i + 1] > 240 && q[i + 2] > 240) ? 1 : 0;
    EXPECT_LT(sum / static_cast<double>(p.size()), 0.5);
    EXPECT_LT(white, 20);  // no tree drawn as a white shape
}
