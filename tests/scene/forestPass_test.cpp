// The forest's drawing records that need no GL context.

#include "scene/forestPass.h"

#include <gtest/gtest.h>

TEST(TextureList, HundredAndFirstPushGrowsTo200KeepingOrder) {
    TextureList list;
    // Each push returns the position the texture takes in the list, so pushing 1000 + i as the
    // i-th entry returns i.
    for (GLuint i = 0; i < 101; ++i) EXPECT_EQ(i, list.push(1000 + i));
    // After 101 pushes the list's storage must hold exactly 200 entries.
    EXPECT_EQ(200u, list.textures.capacity());
    for (GLuint i = 0; i < 101; ++i) EXPECT_EQ(1000 + i, list.textures[i]);
}

TEST(LeafQuad, SixVerticesFacingUpTexturedByPosition) {
    const std::vector<LitTexturedVertex> quad = leafQuadVertices();
    ASSERT_EQ(6u, quad.size());
    for (const LitTexturedVertex& v : quad) {
        // Texture coordinates are the position shifted by 0.5, so x = -0.5 gives u = 0.
        EXPECT_EQ(v.position.x + 0.5f, v.u);
        EXPECT_EQ(v.position.y + 0.5f, v.v);
        EXPECT_EQ(Vector3(0, 0, 1), v.normal);
    }
}
