// The film's title and credits as a player sees them, in windows of the
// Preferences dialog's sizes: the whole demo loaded and played in a headless
// context of that size. The text's pixels are those that change when its alpha
// is set to 0 on the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "platform/font.h"
#include "platform/headless.h"

namespace {

struct WindowSize {
    int width, height;
};

std::string sizeName(const testing::TestParamInfo<WindowSize>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

std::vector<unsigned char> readFrame(int width, int height) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Where two frames differ: the number of pixels and their bounding box.
struct Difference {
    int pixels = 0;
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
};

Difference differenceOf(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width) {
    Difference d;
    for (size_t i = 0; i < a.size(); i += 4) {
        if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
        const int x = static_cast<int>(i / 4 % width), y = static_cast<int>(i / 4 / width);
        ++d.pixels;
        d.left = std::min(d.left, x), d.right = std::max(d.right, x);
        d.bottom = std::min(d.bottom, y), d.top = std::max(d.top, y);
    }
    return d;
}

class FilmText : public testing::TestWithParam<WindowSize> {
protected:
    void SetUp() override {
        ASSERT_TRUE(context_.create(width, height)) << context_.error();
        glViewport(0, 0, width, height);
        demo_ = std::make_unique<Demo>();
        demo_->liveSound = false;
        for (int stage = 0; demo_->loadStage(width, static_cast<int>(height * 0.75f), stage); ++stage) {
        }
    }
    void TearDown() override {
        demo_.reset();  // its GL objects go while their context is current
        context_.destroy();
    }

    // Plays on to `seconds`, a frame a second: the texts' alphas depend on time only.
    void playTo(int seconds) {
        for (; second_ <= seconds; ++second_) ASSERT_EQ(0, demo_->update(static_cast<float>(second_)));
    }

    // The frame as shown, drawn after a frame of the same moment so that it starts
    // from the GL state a played frame leaves.
    std::vector<unsigned char> frame() {
        demo_->render();
        demo_->render();
        glFinish();
        return readFrame(width, height);
    }

    const int width = GetParam().width;
    const int height = GetParam().height;
    HeadlessContext context_;
    std::unique_ptr<Demo> demo_;
    int second_ = 0;
};

TEST_P(FilmText, TitleAndCreditsEndShortOfTheRightEdge) {
    struct Moment {
        const char* what;
        int seconds;
        float OverlayScene::*alpha;
        int lines;
    };
    for (const Moment& moment :
         {Moment{"title", 52, &OverlayScene::titleAlpha, 2}, Moment{"credits", 225, &OverlayScene::creditsAlpha, 3}}) {
        SCOPED_TRACE(moment.what);
        playTo(moment.seconds);
        ASSERT_EQ(1.0f, demo_->overlay.*moment.alpha);
        const std::vector<unsigned char> shown = frame();
        demo_->overlay.*moment.alpha = 0.0f;
        const std::vector<unsigned char> without = frame();
        demo_->overlay.*moment.alpha = 1.0f;

        const Difference text = differenceOf(shown, without, width);
        ASSERT_GT(text.pixels, width / 4) << "no text";
        // From x = 0.1 of the window as ever, inside it, well short of its right
        // edge (1/100 of the width at least), every line there.
        EXPECT_NEAR(text.left, static_cast<int>(0.55f * width), 3);
        EXPECT_LT(text.right, width - width / 100);
        const int lineSpacing = static_cast<int>(0.046875f * height);  // 0.09375 in device units
        EXPECT_GT(text.top - text.bottom, (moment.lines - 1) * lineSpacing);
        EXPECT_LT(text.top - text.bottom, moment.lines * lineSpacing + lineSpacing / 2);

        if (width == 1024 && height == 768) {
            // The texts' own size: the frame is the one drawn with the font at its
            // fixed height of 30 pixels, to the byte.
            const GLuint fitted[2] = {demo_->overlay.titleFontBase, demo_->overlay.creditsFontBase};
            GLuint designFont = 0;
            createBitmapFont(&designFont, -30, "Impact", 0, 0, 700, 0);
            demo_->overlay.titleFontBase = demo_->overlay.creditsFontBase = designFont;
            EXPECT_TRUE(shown == frame()) << "the " << moment.what << " frame at 1024x768 has changed";
            demo_->overlay.titleFontBase = fitted[0];
            demo_->overlay.creditsFontBase = fitted[1];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DialogSizes, FilmText,
                         testing::Values(WindowSize{640, 480}, WindowSize{800, 600}, WindowSize{1024, 768},
                                         WindowSize{1600, 1200}),
                         sizeName);

}  // namespace
