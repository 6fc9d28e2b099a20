// The ffmpeg launcher and the soundtrack muxing, run against small stand-in
// ffmpeg scripts put first on the PATH: failures reach the caller with
// ffmpeg's own reason (never on the terminal), arguments arrive as given, and
// no temporary file outlives a failed muxing.
#include "recorder/ffmpeg.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recorder/frameWriter.h"
#include "recorder/soundtrack.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names come back in readdir's order, unsorted; a directory that cannot be opened gives an empty
// list.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// A fresh directory holding a stand-in "ffmpeg" with the given shell body,
// made the only directory on the PATH (the old PATH comes back afterwards).
class FakeFfmpeg : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX inside dir_'s own buffer, so dir_ names the real directory
    // afterwards. With the PATH holding only that directory, no ffmpeg installed elsewhere can be
    // found, and before install() none is found at all.
    void SetUp() override {
        dir_ = testing::TempDir() + "/fake-ffmpegXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir_.data()));
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", dir_.c_str(), 1);
    }
    // An unset PATH comes back as an empty one.
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    // Each call overwrites the script, so one test can swap behaviours. The temporary stream is
    // flushed and closed at the end of its statement, before chmod makes it executable for the
    // PATH lookup.
    void install(const std::string& body) {
        const std::string script = dir_ + "/ffmpeg";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        ASSERT_EQ(0, chmod(script.c_str(), 0755));
    }
    std::string dir_;
    std::string oldPath_;
};

}  // namespace

TEST_F(FakeFfmpeg, ReportsAFailedOrMissingFfmpeg) {
    std::string error;
    EXPECT_FALSE(Ffmpeg::run({"-i", "x"}, error)) << "no ffmpeg on the PATH";
    EXPECT_NE(std::string::npos, error.find("cannot start ffmpeg")) << error;

    install("exit 3");
    // Clearing between runs keeps an earlier message from satisfying the next check.
    error.clear();
    EXPECT_FALSE(Ffmpeg::run({"-i", "x"}, error));
    EXPECT_NE(std::string::npos, error.find("exit code 3")) << error;

    // The shell kills itself, so the child ends by signal 9 rather than with an exit code.
    install("kill -9 $$");
    error.clear();
    EXPECT_FALSE(Ffmpeg::run({"-i", "x"}, error));
    EXPECT_NE(std::string::npos, error.find("signal 9")) << error;
}

TEST_F(FakeFfmpeg, PassesEachArgumentAsGivenAndNoInputUnlessFed) {
    install("printf '%s\\n' \"$@\" > \"" + dir_ + "/args\"; /bin/cat > \"" + dir_ + "/input\"");
    std::string error;
    // The third argument holds a space, a command substitution and a semicolon; arriving unchanged
    // shows nothing re-parses it. The expected output shows ffmpegPath turning "-x.mp4" into
    // "./-x.mp4" and leaving the absolute path as it is.
    ASSERT_TRUE(Ffmpeg::run({"-i", "a b $(echo c);d", ffmpegPath("-x.mp4"), ffmpegPath("/abs/http:y.mp4")}, error))
        << error;
    // The four leading arguments come from run itself, ahead of the caller's.
    EXPECT_EQ("-hide_banner\n-loglevel\nerror\n-y\n-i\na b $(echo c);d\n./-x.mp4\n/abs/http:y.mp4\n",
              readFile(dir_ + "/args"));
    EXPECT_EQ("", readFile(dir_ + "/input")) << "ffmpeg never reads the terminal";

    Ffmpeg fed;
    ASSERT_TRUE(fed.start({"-i", "pipe:0"}, Ffmpeg::Input::pipe, error)) << error;
    // A NUL byte and 255 are included to show the bytes pass through unchanged.
    const std::vector<unsigned char> bytes = {'f', 'r', 'a', 'm', 'e', 0, 255};
    ASSERT_TRUE(fed.write(bytes.data(), bytes.size(), error)) << error;
    ASSERT_TRUE(fed.finish(error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), readFile(dir_ + "/input"));
}

TEST_F(FakeFfmpeg, AnFfmpegThatStopsReadingFailsTheWriteNotTheProcess) {
    install("exit 1");
    Ffmpeg fed;
    std::string error;
    ASSERT_TRUE(fed.start({"-i", "pipe:0"}, Ffmpeg::Input::pipe, error)) << error;
    const std::vector<unsigned char> frame(1 << 20, 7);
    bool wrote = true;
    // Sixteen 1 MiB writes are far more than a pipe holds, so once ffmpeg has exited some write
    // must meet the closed pipe; the loop stops at the first failure.
    for (int i = 0; i < 16 && wrote; ++i) wrote = fed.write(frame.data(), frame.size(), error);
    EXPECT_FALSE(wrote);
    EXPECT_EQ("ffmpeg stopped taking frames", error);
    EXPECT_FALSE(fed.finish(error));
}

TEST_F(FakeFfmpeg, TheWriterThreadFeedsShrunkPicturesInOrderAndReportsAStoppedFfmpeg) {
    install("/bin/cat > \"" + dir_ + "/input\"");
    std::string error;
    {
        Ffmpeg fed;
        ASSERT_TRUE(fed.start({"-i", "pipe:0"}, Ffmpeg::Input::pipe, error)) << error;
        // Output 1 x 1 at factor 2: each 2 x 2 RGBA picture of 16 bytes shrinks to 4 bytes, so
        // five pictures send 20. For i = 1: blue (99 + 101 + 100 + 100) / 4 = 100 = 0x64, giving
        // 01 02 64 ff.
        FrameWriter writer(1, 1, 2, &fed);
        for (unsigned char i = 0; i < 5; ++i) {
            // Each 2 x 2 picture averages to (i, 2i, 100, 255).
            ASSERT_TRUE(writer.write({i, static_cast<unsigned char>(2 * i), 99, 255, i,
                                      static_cast<unsigned char>(2 * i), 101, 255, i, static_cast<unsigned char>(2 * i),
                                      100, 255, i, static_cast<unsigned char>(2 * i), 100, 255}))
                << writer.error();
        }
        // The writer finishes first so every queued picture has reached the pipe before ffmpeg's
        // input is closed.
        ASSERT_TRUE(writer.finish()) << writer.error();
        ASSERT_TRUE(fed.finish(error)) << error;
    }
    EXPECT_EQ(std::string("\0\0\x64\xff\x01\x02\x64\xff\x02\x04\x64\xff\x03\x06\x64\xff\x04\x08\x64\xff", 20),
              readFile(dir_ + "/input"));

    install("exit 1");
    Ffmpeg stopped;
    ASSERT_TRUE(stopped.start({"-i", "pipe:0"}, Ffmpeg::Input::pipe, error)) << error;
    // 512 x 512 x 4 bytes is 1 MiB per picture, enough for sixteen of them to overflow the pipe as
    // in the test above.
    FrameWriter writer(512, 512, 1, &stopped);
    bool taken = true;
    for (int i = 0; i < 16 && taken; ++i) taken = writer.write(writer.buffer());
    // The writing happens on another thread, so the failure may show at a write or only at finish;
    // && skips finish once a write has failed.
    EXPECT_FALSE(taken && writer.finish());
    EXPECT_EQ("ffmpeg stopped taking frames", writer.error());
}

TEST_F(FakeFfmpeg, AFailedMuxingSaysWhyInOneLineAndLeavesNoTemporaryFiles) {
    const std::string tmp = dir_ + "/tmp";
    const std::string videos = dir_ + "/videos";
    ASSERT_EQ(0, mkdir(tmp.c_str(), 0755));
    ASSERT_EQ(0, mkdir(videos.c_str(), 0755));
    std::ofstream(videos + "/silent.mp4") << "video";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    // Pointing TMPDIR at a fresh directory lets the test count any temporary file left behind.
    setenv("TMPDIR", tmp.c_str(), 1);

    // ffmpeg's own lines stay off the terminal; the last one is the reason.
    install("echo 'Input #0, mov' >&2\necho 'silent.mp4: Invalid data found when processing input' >&2\nexit 1");
    std::string error;
    // Capturing stderr lets the test prove ffmpeg's lines never reach the terminal.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(muxSoundtrack(videos + "/silent.mp4", videos + "/out.mp4", 0.0, 0.25, error));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    // The message nests three parts: the muxing prefix, run's exit-code wording, and ffmpeg's last
    // stderr line only.
    EXPECT_EQ(
        "ffmpeg could not add the soundtrack: ffmpeg failed with exit code 1: silent.mp4: Invalid data found "
        "when processing input",
        error);
    EXPECT_EQ("video", readFile(videos + "/silent.mp4"));
    // The video is untouched and no out.mp4 or partial output remains beside it.
    EXPECT_EQ(std::vector<std::string>{"silent.mp4"}, filesIn(videos));
    EXPECT_TRUE(filesIn(tmp).empty());

    // TMPDIR is put back exactly as it was, unset if it was unset.
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
