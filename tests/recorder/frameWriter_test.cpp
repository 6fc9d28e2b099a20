// The recorder's writer thread and its shrinking of supersampled pictures:
// pictures arrive as PNG files in the order given, each block averaged to one
// pixel, and a failed file stops the run with its reason.
#include "recorder/frameWriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

std::string freshDirectory() {
    std::string dir = testing::TempDir() + "/frame-writerXXXXXX";
    return mkdtemp(dir.data()) ? dir : "";
}

// RGB rows from the top, as the PNG holds them; empty when unreadable.
std::vector<unsigned char> readPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    return rgb;
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A picture of w x h blocks of factor x factor pixels, bottom-up RGBA rows;
// every block is flat, its colour from colour(blockX, blockY) with blockY
// counted from the bottom.
template <typename Colour>
std::vector<unsigned char> blockPicture(int w, int h, int factor, Colour colour) {
    const int W = w * factor, H = h * factor;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(W) * H * 4);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::vector<unsigned char> c = colour(x / factor, y / factor);
            for (int k = 0; k < 4; ++k) pixels[(static_cast<std::size_t>(y) * W + x) * 4 + k] = c[k];
        }
    }
    return pixels;
}

}  // namespace

TEST(ShrinkPicture, AveragesEachBlockWithRounding) {
    // Flat blocks keep their colour exactly, whatever the factor.
    for (int factor = 1; factor <= 4; ++factor) {
        const auto colour = [](int bx, int by) {
            return std::vector<unsigned char>{static_cast<unsigned char>(10 + 80 * bx),
                                              static_cast<unsigned char>(200 - 90 * by), 255, 0};
        };
        std::vector<unsigned char> small;
        shrinkPicture(blockPicture(3, 2, factor, colour).data(), 3, 2, factor, small);
        EXPECT_EQ(blockPicture(3, 2, 1, colour), small) << "factor " << factor;
    }
    // Mixed blocks: the rounded mean (half up) of each channel.
    // 2 x 2 block of one pixel: red 0, 255, 255, 255 -> 191.25 -> 191;
    // green 1, 2, 2, 2 -> 1.75 -> 2; blue 0, 0, 1, 1 -> 0.5 -> 1 (half up).
    const std::vector<unsigned char> block = {0,   1, 0, 9, 255, 2, 0, 9,  // bottom row
                                              255, 2, 1, 9, 255, 2, 1, 9};
    std::vector<unsigned char> small;
    shrinkPicture(block.data(), 1, 1, 2, small);
    EXPECT_EQ((std::vector<unsigned char>{191, 2, 1, 9}), small);
}

TEST(FrameWriter, WritesShrunkPicturesInOrderAsPngFiles) {
    const std::string dir = freshDirectory();
    ASSERT_FALSE(dir.empty());
    const int factor = 3;
    // Picture i: a flat 4 x 2 picture of grey 10 * i, but its top-left block red.
    const int count = 6;
    {
        FrameWriter writer(4, 2, factor, nullptr);
        for (int i = 0; i < count; ++i) {
            std::vector<unsigned char> pixels = writer.buffer();
            ASSERT_EQ(static_cast<std::size_t>(4 * factor * 2 * factor * 4), pixels.size());
            pixels = blockPicture(4, 2, factor, [i](int bx, int by) {
                if (bx == 0 && by == 1) return std::vector<unsigned char>{255, 0, 0, 255};
                const auto grey = static_cast<unsigned char>(10 * i);
                return std::vector<unsigned char>{grey, grey, grey, 255};
            });
            ASSERT_TRUE(writer.write(std::move(pixels), dir + "/p" + std::to_string(i) + ".png")) << writer.error();
        }
        ASSERT_TRUE(writer.finish()) << writer.error();
    }
    for (int i = 0; i < count; ++i) {
        int width = 0, height = 0;
        const std::vector<unsigned char> rgb = readPng(dir + "/p" + std::to_string(i) + ".png", width, height);
        ASSERT_EQ(4, width);
        ASSERT_EQ(2, height);
        const auto grey = static_cast<unsigned char>(10 * i);
        std::vector<unsigned char> expected;
        for (int p = 0; p < 8; ++p) {
            const bool red = p == 0;  // top-left in the file's top-down rows
            expected.insert(expected.end(),
                            {red ? static_cast<unsigned char>(255) : grey, red ? static_cast<unsigned char>(0) : grey,
                             red ? static_cast<unsigned char>(0) : grey});
        }
        EXPECT_EQ(expected, rgb) << "picture " << i;
    }
}

TEST(FrameWriter, TheFirstFailureStopsTheWritingWithItsReason) {
    const std::string dir = freshDirectory();
    ASSERT_FALSE(dir.empty());
    FrameWriter writer(2, 2, 1, nullptr);
    const std::string bad = dir + "/missing/a.png";
    ASSERT_TRUE(writer.write(writer.buffer(), dir + "/first.png"));
    ASSERT_TRUE(writer.write(writer.buffer(), bad));
    // Taken or refused depending on whether the failure is known yet; never written.
    writer.write(writer.buffer(), dir + "/after.png");
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(writer.write(writer.buffer(), dir + "/later.png"));
    EXPECT_NE(std::string::npos, writer.error().find(bad)) << writer.error();
    EXPECT_EQ(std::string::npos, writer.error().find('\n'));
    EXPECT_TRUE(exists(dir + "/first.png"));
    EXPECT_FALSE(exists(dir + "/after.png"));
    EXPECT_FALSE(exists(dir + "/later.png"));
}
