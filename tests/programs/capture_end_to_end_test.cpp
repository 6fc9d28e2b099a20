// orvalune-capture run as a program: the title frame, a frame range, a video,
// and its answers to bad input.
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/runProgram.h"

namespace {

const std::string capture = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-capture";

// Runs the recorder with `args` (no shell); stdout is dropped, stderr kept.
ProgramRun runRecorder(const std::vector<std::string>& args) { return runProgram(capture, args); }

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// RGB rows from the top, as the PNG holds them.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool readPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

}  // namespace

TEST(CaptureProgram, TitleFrameShowsRedTextInsideTheBandBetweenBlackBars) {
    const std::string dir = freshDirectory("title");
    ASSERT_FALSE(dir.empty());
    const ProgramRun run = runRecorder({"--size", "320x240", "--at", "50.0", "--out", dir});
    ASSERT_EQ(0, run.exitCode) << run.err;

    Picture picture;
    ASSERT_TRUE(readPng(dir + "/frame_050.000.png", picture));
    ASSERT_EQ(320, picture.width);
    ASSERT_EQ(240, picture.height);

    // 240 rows: bars of 30 rows above and below a band of 180.
    int redInBand = 0, litInBars = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const unsigned char* p = picture.at(x, y);
            const bool inBand = y >= 30 && y < 210;
            if (!inBand && (p[0] | p[1] | p[2]) != 0) ++litInBars;
            // The title's red (0.7, 0, 0), a little darkened by the vignette.
            if (inBand && p[0] > 100 && p[1] < 40 && p[2] < 40) ++redInBand;
        }
    }
    EXPECT_EQ(0, litInBars);
    EXPECT_GT(redInBand, 100);  // two lines about 9 pixels high (30 in a 768-pixel window)
    // The title starts at x = 0.1 in device coordinates, right of the centre:
    // none of its red left of that (the landscape there is lit, not red).
    for (int y = 30; y < 210; ++y) {
        for (int x = 0; x < 170; ++x) {
            const unsigned char* p = picture.at(x, y);
            ASSERT_FALSE(p[0] > 100 && p[1] < 40 && p[2] < 40) << x << "," << y;
        }
    }
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CaptureProgram, AMomentLooksTheSameWhateverElseIsAsked) {
    // In the storm the film draws random numbers every frame, and each frame
    // is drawn on the GL state the previous one left. Moments are shown by
    // frames of the clock, each drawn as in the played film, so an extra
    // moment before 70 s (off the frame grid, even) must not change the
    // picture at 70 s.
    const std::string alone = freshDirectory("alone"), together = freshDirectory("together");
    ASSERT_FALSE(alone.empty() || together.empty());
    ASSERT_EQ(0, runRecorder({"--size", "64x48", "--at", "70", "--out", alone}).exitCode);
    ASSERT_EQ(0, runRecorder({"--size", "64x48", "--at", "65.01", "70", "--out", together}).exitCode);
    const std::string picture = fileBytes(alone + "/frame_070.000.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_TRUE(picture == fileBytes(together + "/frame_070.000.png")) << "the pictures at 70 s differ";
    EXPECT_FALSE(fileBytes(together + "/frame_065.000.png").empty()) << "65.01 s is shown by the frame at 65 s";
}

TEST(CaptureProgram, SupersamplingOnceChangesNothingAndMoreKeepsTheSize) {
    const std::string plain = freshDirectory("plain"), once = freshDirectory("once"), twice = freshDirectory("twice");
    ASSERT_FALSE(plain.empty() || once.empty() || twice.empty());
    ASSERT_EQ(0, runRecorder({"--size", "64x48", "--at", "50", "--out", plain}).exitCode);
    ASSERT_EQ(0, runRecorder({"--size", "64x48", "--at", "50", "--supersample", "1", "--out", once}).exitCode);
    const ProgramRun run = runRecorder({"--size", "64x48", "--at", "50", "--supersample", "2", "--out", twice});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string picture = fileBytes(plain + "/frame_050.000.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_TRUE(picture == fileBytes(once + "/frame_050.000.png")) << "--supersample 1 changed the picture";

    // Drawn at 128x96 and shrunk: the asked size, the black bars kept.
    Picture shrunk;
    ASSERT_TRUE(readPng(twice + "/frame_050.000.png", shrunk));
    ASSERT_EQ(64, shrunk.width);
    ASSERT_EQ(48, shrunk.height);
    int litInBars = 0, litInBand = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const unsigned char* p = shrunk.at(x, y);
            const bool lit = (p[0] | p[1] | p[2]) != 0;
            (y >= 6 && y < 42 ? litInBand : litInBars) += lit ? 1 : 0;
        }
    }
    EXPECT_EQ(0, litInBars);
    EXPECT_GT(litInBand, 64 * 36 / 2);
}

TEST(CaptureProgram, AFailedWriteEndsTheRunWithOneLine) {
    // A folder stands where the second frame's file should go.
    const std::string dir = freshDirectory("blocked");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(0, mkdir((dir + "/frame_000011.png").c_str(), 0755));
    const ProgramRun run = runRecorder({"--size", "64x48", "--fps", "10", "--from", "1", "--to", "2", "--out", dir});
    EXPECT_EQ(1, run.exitCode);
    // Progress lines may come first; the reason is the last line, and the only one.
    ASSERT_FALSE(run.err.empty());
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_EQ(0u, last.find("orvalune-capture: cannot write " + dir + "/frame_000011.png")) << run.err;
    EXPECT_EQ(run.err.find("orvalune-capture:"), run.err.rfind("orvalune-capture:")) << run.err;
    EXPECT_TRUE(fileExists(dir + "/frame_000010.png"));
    EXPECT_FALSE(fileExists(dir + "/frame_000013.png")) << "writing goes on after a failure";
}

TEST(CaptureProgram, MissingOutputFolderIsMade) {
    const std::string dir = freshDirectory("made");
    ASSERT_FALSE(dir.empty());
    const std::string out = dir + "/new/frames";
    const ProgramRun run = runRecorder({"--size", "64x48", "--at", "1", "--out", out});
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(fileExists(out + "/frame_001.000.png"));
}

TEST(CaptureProgram, FrameRangeWritesOneNumberedPictureEachFrame) {
    const std::string dir = freshDirectory("range");
    ASSERT_FALSE(dir.empty());
    const ProgramRun run = runRecorder({"--size", "64x48", "--fps", "10", "--from", "1", "--to", "1.35", "--out", dir});
    ASSERT_EQ(0, run.exitCode) << run.err;
    for (const char* name : {"frame_000010.png", "frame_000011.png", "frame_000012.png", "frame_000013.png"})
        EXPECT_TRUE(fileExists(dir + "/" + name)) << name;
    EXPECT_FALSE(fileExists(dir + "/frame_000009.png"));
    EXPECT_FALSE(fileExists(dir + "/frame_000014.png"));
}

TEST(CaptureProgram, VideoGoesThroughFfmpeg) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = freshDirectory("video");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/clip.mp4") << "an older video";
    // A video to share: readable by others as any new file under a umask of 022,
    // even though it is made through temporary files.
    const mode_t oldMask = umask(022);
    const ProgramRun run = runRecorder({"--size", "64x48", "--to", "0.5", "--video", dir + "/clip.mp4"});
    umask(oldMask);
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(fileExists(dir + "/clip.mp4"));
    struct stat info;
    ASSERT_EQ(0, stat((dir + "/clip.mp4").c_str(), &info));
    EXPECT_EQ(0644u, info.st_mode & 0777);
    EXPECT_GT(info.st_size, 100);
    // Only the video is left: no temporary file beside it.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(std::vector<std::string>{"clip.mp4"}, names);
}

TEST(CaptureProgram, BadInputEndsWithOneLineAndExitCodeOne) {
    // A video beside a folder that does not exist, in a folder of this test's own.
    const std::string scratch = freshDirectory("bad");
    ASSERT_FALSE(scratch.empty());
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--size", "0x5", "--at", "1"},
        {"--size", "abc", "--at", "1"},
        {"--at"},
        {"--at", "999"},
        {"--fps", "0", "--at", "1"},
        {},
        {"--at", "1", "--out", "/dev/null/frames"},  // cannot be made: its parent is a file
        {"--video", scratch + "/missing/film.mp4"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        const ProgramRun run = runRecorder(args);
        EXPECT_EQ(1, run.exitCode) << shown;
        EXPECT_EQ(0u, run.err.rfind("orvalune-capture: ", 0)) << shown << "-> " << run.err;
        ASSERT_FALSE(run.err.empty()) << shown;
        EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << shown << "-> one line: " << run.err;
    }
}

TEST(CaptureProgram, HelpExplainsTheOptionsAndTheFrameRate) {
    const std::string out = testing::TempDir() + "/capture_help.txt";
    ASSERT_EQ(0, std::system((capture + " --help > " + out).c_str()));
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* word : {"--size", "--at", "--fps", "--from", "--to", "--video", "--out", "--timings",
                             "depend on --fps", "--from S --to E", "S <= k/fps < E"})
        EXPECT_NE(std::string::npos, text.find(word)) << word;
}
