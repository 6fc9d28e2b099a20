// The vignette's darkening values.
#include "demo/vignette.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Vignette, AlphaAtCentreEdgesAndCorners) {
    EXPECT_EQ(0, vignetteAlpha(512, 512));
    EXPECT_EQ(68, vignetteAlpha(0, 512));  // 229.5 * (512/768)^3
    EXPECT_EQ(68, vignetteAlpha(1024, 512));
    EXPECT_EQ(28, vignetteAlpha(512, 296));                       // 229.5 * (216/432)^3 = 28.7
    EXPECT_EQ(vignetteAlpha(100, 300), vignetteAlpha(924, 724));  // symmetric about the centre
}

TEST(Vignette, StaysBelow230InsideThePictureRowsAndWrapsOnlyUnderTheBars) {
    int largestInside = 0;
    for (int y = 128; y <= 896; ++y)
        for (int x = 0; x < 1024; ++x) largestInside = std::max<int>(largestInside, vignetteAlpha(x, y));
    EXPECT_LE(largestInside, 229);
    EXPECT_GE(largestInside, 225);  // the picture's corners are darkened strongly
    // Row 0 lies under the top bar: 229.5 * (512/432)^3 = 382 at its centre
    // column, whose low 8 bits are stored.
    EXPECT_EQ(382 & 0xff, vignetteAlpha(512, 0));
}
