// Every pass of a frame leaves the default GL state behind, whatever ran
// before it: passes drawn in different orders, state checked after each.
#include "gl/passState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "demo/demo.h"
#include "support/gl_fixture.h"

namespace {

constexpr int bandHeight = kGlTestHeight * 3 / 4;

class PassStateTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ensureGlContext());
        demo = new Demo();
        demo->liveSound = false;
        for (int stage = 0; stage < Demo::stageCount; ++stage) demo->loadStage(kGlTestWidth, bandHeight, stage);
        // A moment of the storm with a strike shown, so that every pass draws
        // (ten frames a second are enough to get there).
        for (int k = 0; k <= 10 * 90; ++k) {
            demo->update(static_cast<float>(k) / 10.0f);
            if (k > 10 * 64 && demo->lightning.strike.strikeActive) break;
        }
    }
    static void TearDownTestSuite() {
        // Its GL objects die with the test process's context.
        demo = nullptr;
    }
    static Demo* demo;
};
Demo* PassStateTest::demo = nullptr;

void expectDefaultState(const char* after) {
    EXPECT_EQ(defaultPassState, currentPassState()) << "after " << after;
    EXPECT_EQ(0, dirtyTextureUnits()) << "after " << after;
}

}  // namespace

TEST_F(PassStateTest, ApplyAndReadBackAgree) {
    const PassState odd = defaultPassState.withoutDepthTest().withoutDepthWrite().withBlend(GL_ZERO, GL_SRC_ALPHA);
    releaseTextureUnits(8);
    applyPassState(odd);
    EXPECT_EQ(odd, currentPassState());
    {
        ScopedPass pass(defaultPassState.withBlend(GL_ONE, GL_ONE), 2);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 1);
    }
    expectDefaultState("a scoped pass");
}

TEST_F(PassStateTest, EveryPassLeavesTheDefaultInAnyOrder) {
    ASSERT_TRUE(demo->lightning.strike.strikeActive) << "the storm moment shows a strike";
    std::vector<int> order(Demo::scenePassCount);
    for (int i = 0; i < Demo::scenePassCount; ++i) order[static_cast<std::size_t>(i)] = i;

    // In order, reversed, odd passes before even ones, and rotated by half.
    std::vector<int> oddsFirst, rotated;
    for (int i = 1; i < Demo::scenePassCount; i += 2) oddsFirst.push_back(i);
    for (int i = 0; i < Demo::scenePassCount; i += 2) oddsFirst.push_back(i);
    for (int i = 0; i < Demo::scenePassCount; ++i)
        rotated.push_back((i + Demo::scenePassCount / 2) % Demo::scenePassCount);
    const std::vector<std::vector<int>> orders = {order, std::vector<int>(order.rbegin(), order.rend()), oddsFirst,
                                                  rotated};
    for (const std::vector<int>& o : orders) {
        // Start from state a careless pass could have left, on clean units.
        releaseTextureUnits(8);
        applyPassState(defaultPassState.withoutDepthTest().withBlend(GL_ONE, GL_ONE));
        glEnable(GL_CULL_FACE);
        for (int i : o) {
            const Demo::Pass& pass = Demo::scenePasses[i];
            pass.draw(*demo);
            expectDefaultState(pass.name);
        }
        demo->overlay.draw(demo->frameView());
        expectDefaultState("overlay");
    }
}
