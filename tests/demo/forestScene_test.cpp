// The forest scene's place in the timeline: shown from the start, hidden from
// its cue on.
#include <gtest/gtest.h>

#include "demo/cueSheet.h"
#include "demo/forestScene.h"
#include "demo/landscapeScene.h"

TEST(ForestScene, HiddenFromItsCueOn) {
    LandscapeScene landscape;
    ForestScene forest(landscape);
    forest.forestVisible = true;
    FrameClock clock;
    clock.T = 3.99f;
    forest.advance(clock);
    EXPECT_TRUE(forest.forestVisible);
    clock.T = cueTime(Cue::forestHidden);
    forest.advance(clock);
    EXPECT_FALSE(forest.forestVisible);
    clock.T = 3.0f;  // nothing shows it again
    forest.advance(clock);
    EXPECT_FALSE(forest.forestVisible);
    EXPECT_EQ(4.0f, cueTime(Cue::forestHidden));
}
