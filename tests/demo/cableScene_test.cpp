// The cables: the two spans at the struck pylon snap and are let go of, and
// after each move of the pylon the cables settle, hidden, for 41 frames while
// their ends follow the pylons' anchors.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "demo/demo.h"

namespace {

struct Texel {
    float r, g, b, a;
    bool operator==(const Texel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
using MaskWrites = std::map<std::pair<int, int>, Texel>;  // (rope, point) -> last value

MaskTexelWriter recordInto(MaskWrites& writes) {
    return [&writes](int rope, int point, float r, float g, float b, float a) {
        writes[{rope, point}] = Texel{r, g, b, a};
    };
}

}  // namespace

TEST(CableSnap, SpansAreTenRopesEach) {
    EXPECT_EQ(60, spanRope(6));
    EXPECT_EQ(79, spanRope(7, 9));
    EXPECT_EQ(90, spanRope(9));
}

TEST(CableSnap, CutsEachCableNextToPylonSevenAfterItsDelay) {
    float delay[20], point[20];
    for (int k = 0; k < 10; ++k) {
        delay[k] = 0.05f * k;          // up to 0.45 s
        point[k] = 0.9f + 0.008f * k;  // 90 % .. 97 %
        delay[10 + k] = 0.05f * (9 - k);
        point[10 + k] = 0.02f + 0.008f * k;
    }
    MaskWrites writes;
    CableScene::snapCables(23.39f, 6, delay, point, recordInto(writes));
    EXPECT_TRUE(writes.empty());

    // Span 6 at T 23.4 + 0.25 * 0.2: the first five cables (delays 0 .. 0.2).
    CableScene::snapCables(23.45f, 6, delay, point, recordInto(writes));
    EXPECT_EQ(10u, writes.size());
    for (int k = 0; k < 5; ++k) {
        const int p = static_cast<int>(point[k] * 128.0f);
        EXPECT_EQ((Texel{0.5f, 1, 0, 0}), writes.at({60 + k, p}));
        EXPECT_EQ((Texel{0, 1, 0.5f, 0}), writes.at({60 + k, p + 1}));
    }
    EXPECT_EQ(0u, writes.count({65, static_cast<int>(point[5] * 128.0f)}));

    writes.clear();
    CableScene::snapCables(26.3f + 0.125f, 6, delay, point, recordInto(writes));
    EXPECT_EQ(40u, writes.size());  // all twenty cables, twice each
    for (int k = 0; k < 10; ++k) {
        const int p = static_cast<int>(point[10 + k] * 128.0f);
        EXPECT_GE(p, 2);
        EXPECT_LE(p, 12);
        EXPECT_EQ((Texel{0.5f, 1, 0, 0}), writes.at({70 + k, p}));
        EXPECT_EQ((Texel{0, 1, 0.5f, 0}), writes.at({70 + k, p + 1}));
    }
}

TEST(CableSnap, ReleaseLetsGoOfTheLongPieces) {
    float point[20] = {};
    for (int k = 0; k < 10; ++k) {
        point[k] = 0.93f;       // q = 119.04: points 0..119
        point[10 + k] = 0.05f;  // from trunc(6.4) = 6 to 127
    }
    MaskWrites writes;
    CableScene::releaseCables(6, point, recordInto(writes));
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 128; ++j) {
            const bool longPieceOfSpan6 = j <= 119;
            const bool longPieceOfSpan7 = j >= 6;
            EXPECT_EQ(longPieceOfSpan6, writes.count({60 + k, j}) == 1) << k << " " << j;
            EXPECT_EQ(longPieceOfSpan7, writes.count({70 + k, j}) == 1) << k << " " << j;
        }
        EXPECT_EQ((Texel{0.5f, 1, 0, 0}), writes.at({60 + k, 0}));
        EXPECT_EQ((Texel{0.5f, 1, 0, 0}), writes.at({70 + k, 127}));
    }
    EXPECT_EQ(10u * 120u + 10u * 122u, writes.size());
}

// Without a GL context: no landscape is shown, so a settling step does
// nothing but count.
TEST(CableSettling, HiddenForFortyOneFramesAfterEachMoveWhileTheEndsFollow) {
    auto demo = std::make_unique<Demo>();
    PylonLine& line = demo->pylons.line;
    line.pylonCount = 10;
    line.fallingPylon = 7;
    for (int i = 0; i < 10; ++i) line.pylonMatrices.push_back(Matrix4::translation(Vector3(0.0f, 3000.0f * i, 0.0f)));
    line.cableMounts[3] = Vector3(60, 0, 160);
    CableScene& cables = demo->cables;
    cables.ropes.anchors.resize(128);
    EXPECT_EQ(6, cables.snappingSpan());

    FrameClock clock;
    clock.dt = 1.0f / 30.0f;
    cables.followPylons(clock);
    EXPECT_TRUE(cables.ropesVisible());
    EXPECT_EQ(Vector3(60, 3000.0f * 6, 160), cables.ropes.anchors[63].start);

    WalkingPylon& story = demo->pylons.walkingPylon;
    for (bool* moved : {&story.firstRelocationDone, &story.secondRelocationDone}) {
        *moved = true;
        line.bonePaletteAnimated[0] = Matrix4::translation(Vector3(500.0f, 0.0f, 0.0f));
        for (int frame = 1; frame <= 45; ++frame) {
            cables.followPylons(clock);
            EXPECT_EQ(frame > 40, cables.ropesVisible()) << frame;
            EXPECT_EQ(std::min(frame, 41), cables.settleCount) << frame;
        }
        // The span that ends at the struck pylon hangs from its moved body.
        EXPECT_EQ(Vector3(560, 3000.0f * 7, 160), cables.ropes.anchors[63].end);
        EXPECT_EQ(Vector3(60, 3000.0f * 6, 160), cables.ropes.anchors[63].start);
    }
}
