// The recorder's command line, file names, frame clock and PNG writer,
// tested through its library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/options.h"
#include "recorder/png.h"

namespace {

// Forwards to parseCaptureOptions so the test bodies stay short.
bool parse(const std::vector<std::string>& args, CaptureOptions& options, std::string& error) {
    return parseCaptureOptions(args, options, error);
}

}  // namespace

TEST(CaptureOptions, ReadsEveryOption) {
    CaptureOptions o;
    std::string error;
    // --at takes every following value up to the next option, so all three moments land in order,
    // including 0.
    ASSERT_TRUE(parse({"--size", "640x480", "--at", "50", "220.5", "0", "--fps", "60", "--out", "shots", "--timings"},
                      o, error))
        << error;
    EXPECT_EQ(640, o.width);
    EXPECT_EQ(480, o.height);
    EXPECT_EQ((std::vector<double>{50.0, 220.5, 0.0}), o.moments);
    EXPECT_EQ(60, o.fps);
    EXPECT_EQ("shots", o.outDir);
    EXPECT_TRUE(o.timings);
    EXPECT_FALSE(o.rangeAsked);

    // The same options object is reused, and the defaults below must come back. So each parse
    // starts from a fresh CaptureOptions and keeps nothing from the previous call.
    ASSERT_TRUE(parse({"--from", "30", "--to", "40.5"}, o, error)) << error;
    EXPECT_TRUE(o.rangeAsked);
    EXPECT_EQ(30.0, o.from);
    EXPECT_EQ(40.5, o.to);
    EXPECT_EQ(1024, o.width);  // defaults
    EXPECT_EQ(768, o.height);
    EXPECT_EQ(30, o.fps);
    EXPECT_EQ(".", o.outDir);
    EXPECT_EQ(1, o.supersample);

    ASSERT_TRUE(parse({"--video", "film.mp4"}, o, error)) << error;
    EXPECT_EQ("film.mp4", o.videoPath);
    EXPECT_EQ(0.0, o.from);  // the whole film
    // --video without --from or --to covers the whole film, from 0 to filmSeconds.
    EXPECT_EQ(filmSeconds, o.to);

    // Each side times the factor may reach 8192, in either order of the options.
    for (const auto& args : {std::vector<std::string>{"--supersample", "4", "--size", "2048x1536", "--at", "1"},
                             std::vector<std::string>{"--size", "4096x16", "--supersample", "2", "--at", "1"},
                             std::vector<std::string>{"--supersample", "1", "--size", "8192x8192", "--at", "1"}}) {
        // The products are 4 x 2048 = 8192, 2 x 4096 = 8192 and 1 x 8192 = 8192. Each sits exactly
        // at the limit, so the bound is inclusive.
        ASSERT_TRUE(parse(args, o, error)) << args[1] << " " << args[3] << ": " << error;
    }
    // The last loop case asked for factor 1, so this also shows the factor is read from the
    // current arguments.
    EXPECT_EQ(1, o.supersample);
    ASSERT_TRUE(parse({"--supersample", "3", "--video", "a.mp4"}, o, error)) << error;
    EXPECT_EQ(3, o.supersample);

    // --frame-times alone times the whole film; with --from/--to a stretch.
    ASSERT_TRUE(parse({"--frame-times", "--size", "640x480"}, o, error)) << error;
    EXPECT_TRUE(o.frameTimes);
    EXPECT_EQ(0.0, o.from);
    EXPECT_EQ(filmSeconds, o.to);
    // Only from is checked here; with --frame-times the stretch is taken from the given --from and
    // --to.
    ASSERT_TRUE(parse({"--frame-times", "--from", "15", "--to", "50"}, o, error)) << error;
    EXPECT_EQ(15.0, o.from);

    ASSERT_TRUE(parse({"--help"}, o, error)) << error;
    EXPECT_TRUE(o.help);
}

TEST(CaptureOptions, RefusesBadInputWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* mention;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"frame.png"}, "unknown option 'frame.png'"},
        {{"--size"}, "--size needs a value"},
        {{"--size", "640"}, "--size '640'"},
        {{"--size", "640x"}, "--size '640x'"},
        {{"--size", "15x480"}, "from 16 to 8192"},
        {{"--size", "640x8193"}, "from 16 to 8192"},
        {{"--size", "-640x480"}, "--size"},
        {{"--size", "640x480x2"}, "--size"},
        {{"--at"}, "--at needs a value"},
        {{"--at", "--timings"}, "--at needs a value"},
        {{"--at", "-1"}, "--at '-1'"},
        {{"--at", "230.8"}, "end of the film"},
        {{"--at", "nan"}, "--at 'nan'"},
        {{"--at", "5s"}, "--at '5s'"},
        {{"--fps", "0", "--at", "1"}, "--fps '0'"},
        {{"--fps", "2.5", "--at", "1"}, "--fps '2.5'"},
        {{"--fps", "241", "--at", "1"}, "--fps '241'"},
        {{"--from", "10", "--to", "5"}, "must lie before"},
        {{"--from", "231"}, "--from '231'"},
        {{"--at", "5", "--from", "1"}, "cannot be combined"},
        {{"--at", "5", "--video", "a.mp4"}, "cannot be combined"},
        {{"--video", "a.mp4", "--size", "641x480"}, "even width and height"},
        {{"--supersample", "--at", "1"}, "--supersample needs a value"},
        {{"--supersample", "0", "--at", "1"}, "--supersample '0' is not a whole number from 1 to 4"},
        {{"--supersample", "5", "--at", "1"}, "--supersample '5'"},
        {{"--supersample", "2.5", "--at", "1"}, "--supersample '2.5'"},
        {{"--supersample", "x", "--at", "1"}, "--supersample 'x'"},
        {{"--supersample", "2", "--size", "4097x16", "--at", "1"},
         "would draw 8194x32; each side times the factor must be at most 8192"},
        {{"--size", "1024x3000", "--supersample", "3", "--at", "1"}, "at most 8192"},
        {{"--frame-times", "--at", "5"}, "cannot be combined"},
        {{"--frame-times", "--video", "a.mp4"}, "cannot be combined"},
        {{"--frame-times", "--profile"}, "cannot be combined"},
        {{"--frame-times", "--from", "50", "--to", "50"}, "must lie before"},
        {{"--out", "x"}, "nothing to do"},
        {{}, "nothing to do"},
    };
    for (const Case& c : cases) {
        CaptureOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.mention;
        // Only a fragment of each message is required, so wording around it may change.
        EXPECT_NE(std::string::npos, error.find(c.mention)) << "got: " << error;
        // Every refusal must fit on one line, matching the single stderr line the program prints.
        EXPECT_EQ(std::string::npos, error.find('\n')) << "one line: " << error;
    }
}

TEST(CaptureOptions, FileNamesSortByTime) {
    EXPECT_EQ("frame_050.000.png", momentFileName(50.0));
    EXPECT_EQ("frame_005.250.png", momentFileName(5.25));
    EXPECT_EQ("frame_230.799.png", momentFileName(230.799));
    // Seconds are padded to three digits with three decimals, so plain string order follows time:
    // "frame_009.500" sorts before "frame_010.000".
    EXPECT_LT(momentFileName(9.5), momentFileName(10.0));
    // Range frames use a six-digit frame number instead of a time.
    EXPECT_EQ("frame_000300.png", rangeFileName(300));
    EXPECT_EQ("frame_006924.png", rangeFileName(6924));
}

TEST(CaptureOptions, FrameClockIsFrameOverRate) {
    EXPECT_EQ(0.0f, frameTime(0, 30));
    EXPECT_EQ(1.5f, frameTime(45, 30));
    // The quotient is computed in double and then narrowed, and frameTime must match that exactly.
    EXPECT_EQ(static_cast<float>(2867.0 / 30.0), frameTime(2867, 30));
    // Frame 6924 at 30 fps lies past the end of the film; 6923 does not.
    EXPECT_LT(frameTime(6923, 30), static_cast<float>(filmSeconds));
    EXPECT_GE(frameTime(6924, 30), static_cast<float>(filmSeconds));

    EXPECT_EQ(1500, nearestFrame(50.0, 30));
    // Rounding goes to the nearest frame: 50.01 x 30 = 1500.3 gives 1500, while 50.02 x 30 =
    // 1500.6 gives 1501.
    EXPECT_EQ(1500, nearestFrame(50.01, 30));
    EXPECT_EQ(1501, nearestFrame(50.02, 30));
    EXPECT_EQ(1200, nearestFrame(50.0, 24));
    EXPECT_EQ(0, nearestFrame(0.0, 30));
}

TEST(CaptureOptions, PngWriterReportsWhatItCannotWrite) {
    // That is 64 bytes, four per pixel for a 4x4 picture.
    const std::vector<unsigned char> pixels(4 * 4 * 4, 255);
    std::string error;
    EXPECT_FALSE(writePng("/nonexistent-dir/x.png", 4, 4, pixels, error));
    EXPECT_NE(std::string::npos, error.find("/nonexistent-dir/x.png")) << error;
    // A 4x5 picture would need 80 bytes, so the 64 given must be refused rather than read past.
    EXPECT_FALSE(writePng(testing::TempDir() + "/short.png", 4, 5, pixels, error)) << "too few pixels";
    EXPECT_TRUE(writePng(testing::TempDir() + "/ok.png", 4, 4, pixels, error)) << error;
}
