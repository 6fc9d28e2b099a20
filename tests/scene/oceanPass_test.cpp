// Where the sea can show, and which texels of its reflection that reads.

#include "scene/oceanPass.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "support/gl_fixture.h"

namespace {

// A flat landscape 500 above the water, 100 units a cell from -3200 to 3200
// (4 x 4 blocks of 16 cells), and the sea under a camera `height` above the
// middle, looking straight down.
struct Coast {
    Terrain ground;
    Ocean ocean;
    FrameView view;

    explicit Coast(float height) {
        ground.buildGrid(65, 6400.0f, 0.0f, 1, 1.0);
        for (TerrainVertex& v : ground.vertices) v.position.z = 500.0f;
        cutBlocks();
        ocean.waterPlane.buildGrid(2, 200000.0f, 0.0f, 0, 1.0);
        ocean.waterMatrix[14] = kWaterHeight;
        const Vector3 eye(0.0f, 0.0f, height);
        view.viewMatrix = viewTowards(eye, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
        view.projectionMatrix = perspectiveMatrix(60.0f, 1.0f, 1.0f, 10000000.0f);
        view.cameraPosition = eye;
        view.frustum = Frustum(identityMatrix4, view.viewMatrix, view.projectionMatrix);
    }
    // The blocks again, after the ground's heights have changed.
    void cutBlocks() {
        std::vector<std::uint32_t> indices;
        ground.blocks = terrainBlocks(ground.vertices, 65, 16, indices);
    }
    DeviceRect sea() { return seaDeviceRect(view, ocean, &ground); }
    // The image of the water under the first block ([-3200, -1600] on both
    // axes), inside the picture.
    DeviceRect firstBlock() const {
        const Matrix4 clip = view.projectionMatrix * view.viewMatrix;
        DeviceRect r;
        for (float x : {-3200.0f, -1600.0f}) {
            for (float y : {-3200.0f, -1600.0f}) {
                const float* m = clip.data();
                const float w = m[3] * x + m[7] * y + m[11] * kWaterHeight + m[15];
                const float px = (m[0] * x + m[4] * y + m[8] * kWaterHeight + m[12]) / w;
                const float py = (m[1] * x + m[5] * y + m[9] * kWaterHeight + m[13]) / w;
                r.x0 = std::min(r.x0, std::max(px, -1.0f));
                r.x1 = std::max(r.x1, std::min(px, 1.0f));
                r.y0 = std::min(r.y0, std::max(py, -1.0f));
                r.y1 = std::max(r.y1, std::min(py, 1.0f));
            }
        }
        return r;
    }
};

void expectRect(const DeviceRect& want, const DeviceRect& got, const char* what) {
    EXPECT_NEAR(want.x0, got.x0, 1e-4f) << what;
    EXPECT_NEAR(want.x1, got.x1, 1e-4f) << what;
    EXPECT_NEAR(want.y0, got.y0, 1e-4f) << what;
    EXPECT_NEAR(want.y1, got.y1, 1e-4f) << what;
}

const DeviceRect kWholePicture{-1.0f, -1.0f, 1.0f, 1.0f};

}  // namespace

TEST(SeaDeviceRect, TheSeaShowsOverGroundBelowItAndBeyondTheLandscape) {
    // From 3000 up the landscape fills the picture; from 20000 the sea
    // around it shows too.
    struct Case {
        const char* what;
        float height;
        float lowest;  // of vertex (8, 8), in the first block
        bool whole, firstBlockOnly;
    };
    const Case cases[] = {
        {"ground above the water everywhere", 3000.0f, 500.0f, false, false},
        {"one block reaching under the water", 3000.0f, -2000.0f, false, true},
        // The depth buffer cannot tell ground 30 units above the water from it.
        {"one block just above the water", 3000.0f, kWaterHeight + 30.0f, false, true},
        {"the sea beyond the landscape", 20000.0f, 500.0f, true, false},
    };
    for (const Case& c : cases) {
        Coast coast(c.height);
        coast.ground.vertices[8 * 65 + 8].position.z = c.lowest;
        coast.cutBlocks();
        const DeviceRect sea = coast.sea();
        if (c.whole) {
            expectRect(kWholePicture, sea, c.what);
        } else if (c.firstBlockOnly) {
            ASSERT_FALSE(sea.empty()) << c.what;
            expectRect(coast.firstBlock(), sea, c.what);
        } else {
            EXPECT_TRUE(sea.empty()) << c.what;
        }
    }
    // Without the landscape's blocks the whole plane counts.
    Coast bare(3000.0f);
    bare.ground.blocks.clear();
    expectRect(kWholePicture, seaDeviceRect(bare.view, bare.ocean, &bare.ground), "no blocks");
    expectRect(kWholePicture, seaDeviceRect(bare.view, bare.ocean, nullptr), "no landscape");
}

TEST(SeaDeviceRect, ReflectionTexelsReachAsFarAsTheBentLookups) {
    // 0.06 of the width and 0.3 of the height either way, two texels more,
    // clamped to the target.
    const struct {
        DeviceRect sea;
        std::array<int, 4> texels;
    } cases[] = {
        {DeviceRect{}, {0, 0, 0, 0}},
        {DeviceRect{0.0f, 0.0f, 0.0f, 0.0f}, {223, 100, 289 - 223, 412 - 100}},
        {DeviceRect{0.9f, -1.0f, 1.0f, -0.9f}, {453, 0, 512 - 453, 182}},
        {kWholePicture, {0, 0, kReflectionSize, kReflectionSize}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.texels, reflectionTexels(c.sea)) << c.sea.x0 << " " << c.sea.y0;
    }
    // Lookups shortened to half reach half as far.
    EXPECT_EQ((std::array<int, 4>{238, 177, 274 - 238, 335 - 177}),
              reflectionTexels(DeviceRect{0.0f, 0.0f, 0.0f, 0.0f}, 0.5f));
}

TEST(SeaDeviceRect, LookupsReachNoFurtherThanForTheNearestWaterInTheRectangle) {
    // The water program's factor for water d away.
    const auto shortening = [](float d) { return 1.0f / (1.0f + d * 0.00025f); };
    // Looking down: the water straight below, 3950 away, is the nearest.
    Coast down(3000.0f);
    const float below = seaLookupReach(down.view, down.ocean, DeviceRect{-0.5f, -0.5f, 0.5f, 0.5f});
    EXPECT_GE(below, shortening(3950.0f));
    EXPECT_LT(below, shortening(3950.0f) * 1.02f);

    // Looking out over the sea from 50 above it, a rectangle below the
    // horizon: never less than the largest factor of its pixels, and not
    // much more.
    Coast out(0.0f);
    const Vector3 eye(0.0f, 0.0f, kWaterHeight + 50.0f);
    out.view.viewMatrix = viewTowards(eye, eye + Vector3(1.0f, 0.3f, -0.2f), Vector3(0.0f, 0.0f, 1.0f));
    out.view.cameraPosition = eye;
    const Matrix4 unproject = inverse(out.view.projectionMatrix * out.view.viewMatrix);
    for (const DeviceRect& rect : {DeviceRect{-0.8f, -0.9f, 0.3f, -0.4f}, DeviceRect{0.5f, -0.3f, 0.9f, -0.1f}}) {
        float largest = 0.0f;
        for (int i = 0; i <= 40; ++i) {
            for (int j = 0; j <= 40; ++j) {
                const float x = rect.x0 + (rect.x1 - rect.x0) * i / 40.0f,
                            y = rect.y0 + (rect.y1 - rect.y0) * j / 40.0f;
                const float* m = unproject.data();
                const float w = m[3] * x + m[7] * y + m[15];
                const Vector3 p((m[0] * x + m[4] * y + m[12]) / w, (m[1] * x + m[5] * y + m[13]) / w,
                                (m[2] * x + m[6] * y + m[14]) / w);
                const Vector3 d = (p - eye).normalized();
                ASSERT_LT(d.z, 0.0f);
                largest = std::max(largest, shortening(50.0f / -d.z));
            }
        }
        const float reach = seaLookupReach(out.view, out.ocean, rect);
        EXPECT_GE(reach, largest) << rect.x0;
        EXPECT_LT(reach, largest * 1.02f + 0.002f) << rect.x0;
    }
    // The eye under the water: no bound.
    Coast under(-2000.0f);
    EXPECT_EQ(1.0f, seaLookupReach(under.view, under.ocean, kWholePicture));
}

TEST_F(GlTest, SeaOcclusionFindsTheStripsWhereTheWaterPassesTheDepthTest) {
    Coast coast(3000.0f);
    coast.ocean.waterPlane.upload();
    ShaderProgram program;
    program.build(shaderText("water.vert"), shaderText("seaDepth.frag"));
    ASSERT_NE(0u, program.program);
    glViewport(0, 0, kGlTestWidth, kGlTestHeight);

    // Depth nearer than the water everywhere but in a hole of pixels
    // [x0, x1) x [y0, y1).
    const auto occlude = [](int x0, int y0, int x1, int y1) {
        glClearDepth(0.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, y0, x1 - x0, y1 - y0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    const auto toWindow = [](float ndc) { return (ndc * 0.5f + 0.5f) * static_cast<float>(kGlTestWidth); };

    SeaOcclusion occlusion;
    // A hole inside one strip each way, and one across several.
    const int holes[][4] = {{200, 20, 205, 26}, {40, 100, 130, 240}};
    for (const auto& h : holes) {
        occlude(h[0], h[1], h[2], h[3]);
        occlusion.ask(coast.view, coast.ocean, program, kWholePicture);
        const DeviceRect sea = occlusion.seaRect();
        ASSERT_FALSE(sea.empty());
        // The hole's strips, two pixels wider: no more than a strip (16
        // pixels) beyond the hole on any side.
        EXPECT_LE(toWindow(sea.x0), h[0] - 2.0f);
        EXPECT_GE(toWindow(sea.x1), h[2] + 2.0f);
        EXPECT_LE(toWindow(sea.y0), h[1] - 2.0f);
        EXPECT_GE(toWindow(sea.y1), h[3] + 2.0f);
        EXPECT_GT(toWindow(sea.x0), h[0] - 19.0f);
        EXPECT_LT(toWindow(sea.x1), h[2] + 19.0f);
        EXPECT_GT(toWindow(sea.y0), h[1] - 19.0f);
        EXPECT_LT(toWindow(sea.y1), h[3] + 19.0f);
    }
    // No hole: no sea. Asked about nothing: what it was asked around.
    occlude(0, 0, 0, 0);
    occlusion.ask(coast.view, coast.ocean, program, kWholePicture);
    EXPECT_TRUE(occlusion.seaRect().empty());
    occlusion.ask(coast.view, coast.ocean, program, DeviceRect{});
    EXPECT_TRUE(occlusion.seaRect().empty());
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}
