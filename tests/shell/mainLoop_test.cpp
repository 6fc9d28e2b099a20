/*
 * Tests MainLoop's tick sequence through fakes that append every demo and host call to one shared
 * log, so each test compares the exact calls a tick makes and their order. FakeDemo reports
 * loading unfinished until stageCount stages have been asked for, and can report the end on a
 * chosen update call. FakeHost supplies the context flag and a settable millisecond clock, and
 * logs loading screens and swaps. The fixture builds the loop for a 1024 x 768 screen, and
 * finishLoading drives it through every loading tick before clearing the log.
 */
#include "shell/mainLoop.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Everything the loop does, in order, as one log: "stage w h i", "screen <text>",
// "update <t>", "render", "swap".
using Log = std::vector<std::string>;

class FakeDemo : public DemoOperations {
public:
    explicit FakeDemo(Log& log) : log_(log) {}
    int loadStage(int renderWidth, int renderHeight, int stage) override {
        log_.push_back("stage " + std::to_string(renderWidth) + " " + std::to_string(renderHeight) + " " +
                       std::to_string(stage));
        // With the default count, stages 0 to 13 return 1 (more to load) and stage 14 returns 0;
        // once loaded the loop keeps asking for stage 14 on every running tick, as the logs below
        // show.
        return stage < stageCount ? 1 : 0;
    }
    int update(float t) override {
        times.push_back(t);
        log_.push_back("update");
        // times.size() is the 1-based number of this call, so with endOnUpdate 3 the third update
        // returns 1; the default -1 never matches.
        return static_cast<int>(times.size()) == endOnUpdate ? 1 : 0;
    }
    void render() override { log_.push_back("render"); }

    int stageCount = 14;
    int endOnUpdate = -1;  // 1-based call of update that reports the end
    std::vector<float> times;

private:
    Log& log_;
};

class FakeHost : public ShellHost {
public:
    explicit FakeHost(Log& log) : log_(log) {}
    bool hasContext() const override { return context; }
    int32_t clockMilliseconds() override { return clock; }
    void drawLoadingScreen(const char* text) override { log_.push_back(std::string("screen ") + text); }
    void swapBuffers() override { log_.push_back("swap"); }

    bool context = true;
    int32_t clock = 0;

private:
    Log& log_;
};

struct LoopFixture : ::testing::Test {
    Log log;
    FakeDemo demo{log};
    FakeHost host{log};
    MainLoop loop{demo, host, 1024, 768};

    void finishLoading() {
        // Every loading tick must return true; the log is then cleared so callers see only running
        // ticks.
        for (int i = 0; i < demo.stageCount; ++i) ASSERT_TRUE(loop.tick());
        log.clear();
    }
};

TEST_F(LoopFixture, FourteenLoadingScreensThenFirstFrameUnswapped) {
    std::string dots;
    for (int stage = 0; stage < demo.stageCount; ++stage) {
        log.clear();
        ASSERT_TRUE(loop.tick());
        // Each stage adds one " ." to the screen text, so tick 1 shows "Loading ." and tick 14
        // shows all fourteen dots.
        dots += " .";
        EXPECT_EQ(log, (Log{"stage 1024 576 " + std::to_string(stage), "screen Loading" + dots, "swap"}))
            << "tick " << stage + 1;
    }

    log.clear();
    ASSERT_TRUE(loop.tick());  // fifteenth tick: first running frame, drawn but not shown
    EXPECT_EQ(log, (Log{"stage 1024 576 14", "update", "render"}));

    log.clear();
    ASSERT_TRUE(loop.tick());
    EXPECT_EQ(log, (Log{"stage 1024 576 14", "update", "render", "swap"}));
}

TEST_F(LoopFixture, TickBeforeTheContextExistsDoesNothing) {
    host.context = false;
    EXPECT_TRUE(loop.tick());
    EXPECT_TRUE(log.empty());
    // Without a context the tick still returns true but neither loads nor advances the stage, so
    // the next tick with a context starts at stage 0.
    EXPECT_EQ(loop.loadingStage(), 0);

    host.context = true;
    loop.tick();
    EXPECT_EQ(log.front(), "stage 1024 576 0");
}

TEST_F(LoopFixture, EndingTickDrawsAndSwapsNothing) {
    demo.endOnUpdate = 3;
    finishLoading();
    EXPECT_TRUE(loop.tick());
    EXPECT_TRUE(loop.tick());
    log.clear();
    // The two ticks above made update calls 1 and 2; this tick's update is the third, which
    // reports the end, so it logs neither render nor swap and returns false.
    EXPECT_FALSE(loop.tick());
    EXPECT_EQ(log, (Log{"stage 1024 576 14", "update"}));
}

TEST_F(LoopFixture, TimeStartsAtZeroAndStepsInWholeMilliseconds) {
    // A clock far from its origin: float seconds of this size could not hold a
    // millisecond, the loop's time must still.
    host.clock = 2000000123;
    finishLoading();
    loop.tick();
    host.clock += 1;
    loop.tick();
    host.clock += 16;
    loop.tick();
    ASSERT_EQ(demo.times.size(), 3u);
    // Time counts from the clock at the first running frame, whatever the clock's absolute value:
    // +1 ms gives 0.001 s, a further 16 ms gives 0.017 s, compared exactly as floats.
    EXPECT_EQ(demo.times[0], 0.0f);
    EXPECT_EQ(demo.times[1], 0.001f);
    EXPECT_EQ(demo.times[2], 0.017f);
}

TEST_F(LoopFixture, TimeSurvivesTheClockWrapping) {
    // From INT32_MAX - 4, four steps reach INT32_MAX, one wraps to INT32_MIN and five more reach
    // INT32_MIN + 5, so the loop must see 10 ms rather than a huge negative jump.
    host.clock = INT32_MAX - 4;
    finishLoading();
    loop.tick();
    host.clock = INT32_MIN + 5;  // ten milliseconds later
    loop.tick();
    ASSERT_EQ(demo.times.size(), 2u);
    EXPECT_EQ(demo.times[1], 0.010f);
}

TEST(RenderHeight, ThreeQuartersOfTheScreen) {
    const struct {
        int screen, render;
    } cases[] = {{768, 576}, {1200, 900}, {600, 450}, {480, 360}, {960, 720}, {1, 0}, {2, 1}};
    for (const auto& c : cases) EXPECT_EQ(renderHeightFor(c.screen), c.render) << c.screen;
}

TEST(RenderHeight, PassedToEveryStageWithTheScreenWidth) {
    Log log;
    FakeDemo demo{log};
    FakeHost host{log};
    MainLoop loop{demo, host, 1600, 1200};
    loop.tick();
    // A 1600 x 1200 screen gives the first stage width 1600 and height 900, three quarters of
    // 1200.
    EXPECT_EQ(log.front(), "stage 1600 900 0");
}

}  // namespace
