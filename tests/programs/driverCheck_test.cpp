// The recorder on a driver without one of the extensions the film uses (Mesa
// switches them off through MESA_EXTENSION_OVERRIDE): either one line naming
// what is missing and exit code 1, before anything is written, or the same
// picture through a fallback. Never exit code 0 with a wrong picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/smallFilesystem.h"

extern char** environ;

namespace {

const std::string capture = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-capture";

struct RunResult {
    int exitCode = -1;
    std::string err;
};

// Runs the recorder with MESA_EXTENSION_OVERRIDE set to `override` (none when
// empty); stdout is dropped, stderr kept.
RunResult runWithout(const std::string& override, const std::vector<std::string>& args) {
    const std::string errPath = testing::TempDir() + "/driver_check_stderr_" + std::to_string(getpid()) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("MESA_EXTENSION_OVERRIDE=", 0) != 0) environment.push_back(*e);
    if (!override.empty()) environment.push_back("MESA_EXTENSION_OVERRIDE=" + override);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(capture.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, capture.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

std::string freshDirectory(const char* name) {
    std::string dir = testing::TempDir() + "/" + name + "XXXXXX";
    if (!mkdtemp(&dir[0])) return "";
    return dir;
}

bool readRgb(const std::string& path, std::vector<unsigned char>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// Mean absolute difference per channel of two pictures of the same size.
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 255.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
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
        const RunResult run =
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
    const RunResult reference = runWithout("", args(dir + "/reference"));
    ASSERT_EQ(0, reference.exitCode) << reference.err;
    std::vector<unsigned char> expected;
    ASSERT_TRUE(readRgb(dir + "/reference/frame_004.000.png", expected));

    for (const char* extension : {"GL_EXT_texture_array", "GL_ARB_framebuffer_object", "GL_ARB_depth_texture",
                                  "GL_ARB_texture_non_power_of_two"}) {
        const std::string out = dir + "/" + extension;
        const RunResult run = runWithout(std::string("-") + extension, args(out));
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
