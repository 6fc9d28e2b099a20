// The recorder on a driver without one of the extensions the film uses (Mesa
// switches them off through MESA_EXTENSION_OVERRIDE): either one line naming
// what is missing and exit code 1, before anything is written, or the same
// picture through a fallback. Never exit code 0 with a wrong picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/pictureFile.h"
#include "support/runProgram.h"
#include "support/smallFilesystem.h"

namespace {

const std::string capture = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-capture";

// Runs the recorder with MESA_EXTENSION_OVERRIDE set to `override` (taken out
// of the environment when empty); stdout is dropped, stderr kept.
ProgramRun runWithout(const std::string& override, const std::vector<std::string>& args) {
    ProgramOptions options;
    options.environment.push_back(override.empty() ? "MESA_EXTENSION_OVERRIDE" : "MESA_EXTENSION_OVERRIDE=" + override);
    return runProgram(capture, args, options);
}

// The stderr lines that are not progress.
std::vector<std::string> messageLines(const std::string& err) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind("loading", 0) != 0 && line.rfind("rendering", 0) != 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Each extension Mesa lets us switch off that the film's table names (or
// whose loss lowers the GL version below what it needs): one line naming it.
TEST(DriverCheck, AMissingFeatureWithoutFallbackIsOneLineBeforeAnythingIsWritten) {
    struct Case {
        const char* extension;
        const char* named;  // what the line names
    };
    const std::vector<Case> cases = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture"},
        {"GL_ARB_vertex_buffer_object", "GL_ARB_vertex_buffer_object"},
        {"GL_ARB_shader_objects", "GL_ARB_shader_objects"},
        {"GL_ARB_vertex_shader", "GL_ARB_vertex_shader"},
        {"GL_ARB_fragment_shader", "GL_ARB_fragment_shader"},
        {"GL_ARB_shading_language_100", "GL_ARB_shading_language_100"},
        {"GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object"},
        {"GL_ARB_texture_float", "GL_ARB_texture_float"},
        {"GL_ARB_shadow", "OpenGL 1.4 (it offers 1.3)"},
    };
    const std::string dir = freshDirectory("driver-check");
    ASSERT_FALSE(dir.empty());
    for (const Case& c : cases) {
        const std::string out = dir + "/" + c.extension;
        const ProgramRun run =
            runWithout(std::string("-") + c.extension, {"--size", "64x48", "--at", "4", "--out", out});
        EXPECT_EQ(1, run.exitCode) << c.extension << ": " << run.err;
        const std::vector<std::string> lines = messageLines(run.err);
        ASSERT_EQ(1u, lines.size()) << c.extension << ": " << run.err;
        EXPECT_EQ(0u, lines[0].find("orvalune-capture: the OpenGL driver lacks what the film needs: ")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(c.named)) << lines[0];
        struct stat info;
        EXPECT_NE(0, stat(out.c_str(), &info)) << c.extension << ": --out was made for a run that cannot start";
    }
}

// Extensions whose loss the film survives (through a fallback, or because
// what they name is core in the version the driver still offers), and the one
// whose fallback is not there yet, which must then refuse in one line: the
// picture is the same or the run ends with code 1.
TEST(DriverCheck, OtherwiseThePictureIsTheSame) {
    const std::string dir = freshDirectory("driver-same");
    ASSERT_FALSE(dir.empty());
    const std::vector<std::string> moment = {"--size", "160x120", "--at", "4"};
    auto args = [&](const std::string& out) {
        std::vector<std::string> a = moment;
        a.push_back("--out");
        a.push_back(out);
        return a;
    };
    const ProgramRun reference = runWithout("", args(dir + "/reference"));
    ASSERT_EQ(0, reference.exitCode) << reference.err;
    std::vector<unsigned char> expected;
    ASSERT_TRUE(readRgb(dir + "/reference/frame_004.000.png", expected));

    for (const char* extension : {"GL_EXT_texture_array", "GL_ARB_framebuffer_object", "GL_ARB_depth_texture",
                                  "GL_ARB_texture_non_power_of_two"}) {
        const std::string out = dir + "/" + extension;
        const ProgramRun run = runWithout(std::string("-") + extension, args(out));
        if (run.exitCode == 0) {
            std::vector<unsigned char> picture;
            ASSERT_TRUE(readRgb(out + "/frame_004.000.png", picture)) << extension;
            EXPECT_LT(meanDifference(expected, picture), 0.5) << extension << ": exit code 0 with another picture";
        } else {
            EXPECT_EQ(1, run.exitCode) << extension << ": " << run.err;
            const std::vector<std::string> lines = messageLines(run.err);
            ASSERT_EQ(1u, lines.size()) << extension << ": " << run.err;
            EXPECT_EQ(0u, lines[0].find("orvalune-capture: ")) << lines[0];
            EXPECT_TRUE(folderEntries(out).empty()) << extension;
        }
    }
}

}  // namespace
