/*
 * Checks the resolution choice table: five entries in a fixed order, each label matching the size
 * that applyResolutionChoice writes back, and a default index that lands on 1024x768.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResolutionChoices, ListOrderTextsAndSizes) {
    const struct {
        const char* text;
        int width, height;
    } expected[] = {{"640x480", 640, 480},
                    {"800x600", 800, 600},
                    {"1024x768", 1024, 768},
                    {"1280x960", 1280, 960},
                    {"1600x1200", 1600, 1200}};
    ASSERT_EQ(resolutionChoiceCount, 5);
    for (int i = 0; i < resolutionChoiceCount; ++i) {
        EXPECT_EQ(std::string(resolutionChoices[i].text), expected[i].text) << i;
        int width = 0, height = 0;
        applyResolutionChoice(i, &width, &height);
        EXPECT_EQ(width, expected[i].width) << i;
        EXPECT_EQ(height, expected[i].height) << i;
    }
    EXPECT_STREQ(resolutionChoices[defaultResolutionChoice].text, "1024x768");
}

TEST(ResolutionChoices, NoSelectionLeavesTheResolutionAlone) {
    // Indices below zero or at or past the count write nothing, so the caller's earlier width and
    // height survive.
    for (int index : {-1, 5, 1000}) {
        int width = 1024, height = 768;
        applyResolutionChoice(index, &width, &height);
        EXPECT_EQ(width, 1024) << index;
        EXPECT_EQ(height, 768) << index;
    }
}

}  // namespace
