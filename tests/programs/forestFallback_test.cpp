// The forest on a driver without texture arrays: the recorder run with
// GL_EXT_texture_array taken out of Mesa's extension list draws the same
// trees (each plane approximation with its own quad), prints no compiler
// log and succeeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string capture = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-capture";

struct RecorderRun {
    int exitCode = -1;
    std::string out;
};

// Runs the recorder with `args`, and `extraEnvironment` added to ours;
// stdout and stderr together are kept.
RecorderRun runRecorder(const std::vector<std::string>& args, const std::string& extraEnvironment) {
    const std::string outPath = testing::TempDir() + "/forest_fallback_" + std::to_string(getpid()) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(capture.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("MESA_EXTENSION_OVERRIDE=", 0) != 0) env.push_back(*e);
    }
    if (!extraEnvironment.empty()) env.push_back(const_cast<char*>(extraEnvironment.c_str()));
    env.push_back(nullptr);
    RecorderRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, capture.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outPath);
    run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

bool readRgb(const std::string& path, std::vector<unsigned char>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

std::string freshDirectory(const char* name) {
    std::string dir = testing::TempDir() + "/" + name + "XXXXXX";
    if (!mkdtemp(&dir[0])) return "";
    return dir;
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

    const RecorderRun normal = runRecorder(a, "");
    ASSERT_EQ(0, normal.exitCode) << normal.out;
    const RecorderRun fallback = runRecorder(b, "MESA_EXTENSION_OVERRIDE=-GL_EXT_texture_array");
    ASSERT_EQ(0, fallback.exitCode) << fallback.out;
    EXPECT_EQ(std::string::npos, fallback.out.find("InfoLog")) << fallback.out;
    EXPECT_EQ(std::string::npos, fallback.out.find("glError")) << fallback.out;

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
