/*
 * Checks that GrowArray, after init(3, 2), starts empty with room for two, grows by three slots
 * whenever a push overflows, keeps pushed values in order and zeroes the new slots.
 */
#include "math/growArray.h"

#include <gtest/gtest.h>

TEST(GrowArray, GrowsByItsStepAndKeepsOrder) {
    GrowArray<int> a;
    a.init(3, 2);
    EXPECT_EQ(0u, a.count());
    EXPECT_EQ(2u, a.capacity());
    // push returns the index the value was stored at, so each return equals the loop counter.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<std::uint32_t>(i), a.push(10 * i));
    EXPECT_EQ(6u, a.count());
    EXPECT_EQ(8u, a.capacity());  // 2, then 5, then 8
    for (int i = 0; i < 6; ++i) EXPECT_EQ(10 * i, a[static_cast<std::uint32_t>(i)]);
    EXPECT_EQ(0, a[7]);  // grown elements start zeroed
    a.clear();
    EXPECT_EQ(0u, a.count());
}
