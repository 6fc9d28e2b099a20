// The town pass: buildings and streets lit by the sun by day; at night a
// glow over every building still lit and the street lights, all put out by
// the fade value; the count of triangles it reports.
#include "scene/townPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "landscape/terrain.h"
#include "math/random.h"
#include "render/lightning.h"
#include "render/mesh.h"
#include "scene/pylonOcclusion.h"
#include "support/gl_fixture.h"

namespace {

// A program that remembers the last value of every float uniform set by name.
class RecordingProgram : public ShaderProgram {
public:
    using ShaderProgram::setUniform1f;
    void setUniform1f(const char* name, float x) override {
        floats[name] = x;
        ShaderProgram::setUniform1f(name, x);
    }
    std::map<std::string, float> floats;
};

class TownPassTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(1, buildingProgram.buildNamed("building"));
        ASSERT_EQ(1, streetProgram.buildNamed("street"));
        ASSERT_EQ(1, glow.program.buildNamed("glow"));
        glow.texture = makeGlowTexture();

        // One road of 200 along x with a lot either side.
        randomSeed(4);
        road.start = Vector3(-100, 0, 0);
        road.vector = Vector3(200, 0, 0);
        road.side = Vector3(0, 1, 0);
        road.width = 50.0f;
        generator.segments.push_back(RoadSegment{road.start, road.vector, road.side, road.width});
        ScalarGrid density(10000, 10000, 64, 64), proximity(10000, 10000, 64, 64);
        for (float& v : density.data) v = 1.0f;
        generator.placeBuildings(&road, LotParameters{1200, 600, 100, 40, 0.8f}, density, proximity);
        ASSERT_EQ(generator.buildings.size(), 2u);
        buildBuildingMeshes(generator.buildings);
        std::vector<MultiSetVertex> merged;
        std::vector<std::uint32_t> mergedIndices;
        mergeBuildingMeshes(generator.buildings, merged, mergedIndices);
        std::vector<LitTexturedVertex> streetVertices;
        std::vector<std::uint32_t> streetIndices;
        buildStreetMesh(SegmentList{generator.segments[0]}, streetVertices, streetIndices);

        town.roadRoot = &road;
        town.buildings = &generator.buildings;
        town.buildingVertexCount = static_cast<int>(merged.size());
        town.buildingIndexCount = static_cast<int>(mergedIndices.size());
        uploadBufferPair(merged.data(), town.buildingVertexCount, sizeof(MultiSetVertex), mergedIndices.data(),
                         town.buildingIndexCount, &town.buildingVertexBuffer, &town.buildingIndexBuffer);
        town.streetVertexCount = static_cast<int>(streetVertices.size());
        town.streetIndexCount = static_cast<int>(streetIndices.size());
        uploadBufferPair(streetVertices.data(), town.streetVertexCount, sizeof(LitTexturedVertex), streetIndices.data(),
                         town.streetIndexCount, &town.streetVertexBuffer, &town.streetIndexBuffer);
        town.buildingProgram = &buildingProgram;
        town.streetProgram = &streetProgram;
        town.townMatrix = Matrix4::translation(Vector3(1605.0f, 6537.0f, 0.0f));

        // Looking straight down on the town from 2000 above, 300 units each way.
        view.viewMatrix = viewTowards(Vector3(1605, 6537 - 1, 2000), Vector3(1605, 6537, 0), Vector3(0, 1, 0));
        view.projectionMatrix = orthoMatrix(-300, 300, -300, 300, 1, 5000);
        view.sunPosition = Vector3(0, -100000, 100000);
        view.lightIntensity = 1.0f;
        loadProjection(view.projectionMatrix);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        glDeleteTextures(1, &glow.texture);
        loadIdentityMatrices();
        GlTest::TearDown();
    }

    TownGenerator generator;
    RoadNode road;
    TownDrawing town;
    RecordingProgram buildingProgram, streetProgram;
    GlowState glow;
    FrameView view;
};

}  // namespace

TEST_F(TownPassTest, ByDayNoLightsTAt1000AndTheMeshTriangles) {
    for (float t : {0.0f, 1.7f}) {
        const int count = renderTown(town, view, t, true, glow, 0);
        // 12 triangles per building plus the street's.
        EXPECT_EQ(count, 12 * 2 + town.streetIndexCount / 3);
        EXPECT_EQ(buildingProgram.floats["T"], 1000.0f);
        EXPECT_EQ(buildingProgram.floats["S"], 1.0f);
        EXPECT_EQ(streetProgram.floats["S"], 1.0f);
    }
    EXPECT_EQ(glow.size[0], 0.0f);  // the glow program was never touched
}

TEST_F(TownPassTest, AtNightGlowsWhileTheFadeSparesThem) {
    const int meshes = 12 * 2 + town.streetIndexCount / 3;
    struct Case {
        float t;
        int glows;
    } cases[] = {{0.0f, 2}, {1.1f, 2}, {2.4f, 2}, {2.45f, 1}, {2.5f, 0}, {4.0f, 0}};
    // The buildings' centres lie 93 and 167 from the fade centre (0, -37).
    for (const Case& c : cases) {
        EXPECT_EQ(renderTown(town, view, c.t, false, glow, 0), meshes + 2 * c.glows) << c.t;
        EXPECT_EQ(buildingProgram.floats["T"], c.t);
        EXPECT_EQ(buildingProgram.floats["S"], 0.1f);
        EXPECT_EQ(glow.size[0], 1.0f);
        EXPECT_EQ(glow.size[1], 1.0f);
    }
    GLboolean depthWrite = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    EXPECT_TRUE(depthWrite);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(TownPassTest, StreetLightsShineAtNightWithoutBuildingsAndGoOut) {
    BuildingList none;
    town.buildings = &none;
    // The lamps stand 100 along the road, at its edges (x = 0, y = +-25).
    auto brightest = [] {
        int best = 0;
        for (int y = -16; y <= 16; ++y) {
            for (int x = -4; x <= 4; ++x) {
                const Rgba p = readPixel(kGlTestWidth / 2 + x, kGlTestHeight / 2 + y);
                best = std::max(best, static_cast<int>(p.r));
            }
        }
        return best;
    };
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(renderTown(town, view, 0.0f, false, glow, 0), 12 * 2 + town.streetIndexCount / 3);
    const int atNight = brightest();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderTown(town, view, 3.0f, false, glow, 0);
    const int allOut = brightest();
    EXPECT_GT(atNight, 150);
    EXPECT_GT(atNight, allOut + 100);
}

TEST_F(TownPassTest, BatchedBuildingGlowsDrawTheSamePictureAsOneDrawEach) {
    ShaderProgram batch;
    ASSERT_EQ(1, batch.build(shaderText("glowBatch.vert"), shaderText("glow.frag")));
    // The glows overlap the buildings and each other at this scale.
    view.projectionMatrix = orthoMatrix(-150, 150, -150, 150, 1, 5000);
    loadProjection(view.projectionMatrix);
    // The kept batch follows the lights that burn, out and on again.
    GlowBatchBuffer kept;
    for (float t : {0.0f, 2.45f, 2.5f, 0.0f}) {
        town.glowBuffer = nullptr;
        town.glowBatchProgram = nullptr;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const int eachCount = renderTown(town, view, t, false, glow, 0);
        if (t == 0.0f) EXPECT_EQ(eachCount, 12 * 2 + town.streetIndexCount / 3 + 2 * 2);  // both glows lit
        const std::vector<std::uint8_t> each = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        town.glowBatchProgram = &batch;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(renderTown(town, view, t, false, glow, 0), eachCount) << t;
        const std::vector<std::uint8_t> batched = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        EXPECT_TRUE(each == batched) << "at fade value " << t;
        town.glowBuffer = &kept;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(renderTown(town, view, t, false, glow, 0), eachCount) << t;
        EXPECT_TRUE(readPixels(0, 0, kGlTestWidth, kGlTestHeight) == each) << "kept, at fade value " << t;
    }
    town.glowBuffer = nullptr;
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(TownPassTest, BuildingChunksOutOfViewAreSkipped) {
    town.buildingChunks = townChunks(generator.buildings, 1);
    ASSERT_EQ(town.buildingChunks.size(), 2u);
    EXPECT_EQ(town.buildingChunks[0].firstIndex, 0u);
    EXPECT_EQ(town.buildingChunks[1].firstIndex, town.buildingChunks[0].indexCount);
    EXPECT_EQ(static_cast<int>(town.buildingChunks[0].indexCount + town.buildingChunks[1].indexCount),
              town.buildingIndexCount);
    for (std::size_t c = 0; c < 2; ++c) {
        for (const LitTexturedVertex& v : generator.buildings[c].vertices)
            EXPECT_LE((v.position - town.buildingChunks[c].centre).length(), town.buildingChunks[c].radius + 1e-3f);
    }

    view.frustum = Frustum(identityMatrix4, view.viewMatrix, view.projectionMatrix);
    EXPECT_EQ(renderTown(town, view, 0.0f, true, glow, 0), 12 * 2 + town.streetIndexCount / 3);
    // A frustum turned away from the town: the streets alone.
    view.frustum =
        Frustum(identityMatrix4, viewTowards(Vector3(1605, 6537, 2000), Vector3(1605, 6537, 9000), Vector3(0, 1, 0)),
                view.projectionMatrix);
    EXPECT_EQ(renderTown(town, view, 0.0f, true, glow, 0), town.streetIndexCount / 3);
}

TEST(TownGlow, TexelsOutsideTheBuildingGlowPolygonAddNothing) {
    // The building glows are drawn as a polygon round a circle of radius
    // kGlowPolygonInnerRadius of the sprite, at colour scale 0.05: every
    // texel the linear filter can read for a pixel outside that circle (up
    // to 1.5 texels inwards, sqrt(2) along a diagonal) must add under half a
    // step of the 8-bit picture. And the circle is no wider than that needs
    // (within two texels), or the glows cost pixels for nothing.
    const std::vector<std::uint8_t> texels = glowTexels();
    const float texel = 2.0f / kGlowTextureSize;
    float farthestAdding = 0.0f;
    for (int j = 0; j < kGlowTextureSize; ++j) {
        for (int i = 0; i < kGlowTextureSize; ++i) {
            const float x = (i + 0.5f) * texel - 1.0f, y = (j + 0.5f) * texel - 1.0f;
            if (texels[static_cast<std::size_t>(j * kGlowTextureSize + i)] * 0.05f >= 0.5f)
                farthestAdding = std::max(farthestAdding, std::hypot(x, y));
        }
    }
    EXPECT_LT(farthestAdding + 1.5f * texel, kGlowPolygonInnerRadius);
    EXPECT_GT(farthestAdding + 3.5f * texel, kGlowPolygonInnerRadius);
}

TEST(TownShadowCasters, ChunksGoIntoTheMapsTheyMeetUpToTheFirstThatHoldsThemWithAMargin) {
    // The sun 1.2 radians from the zenith; the camera where the maps aim.
    const Vector3 camera(-3000.0f, 2000.0f, 150.0f);
    ShadowMaps maps;
    updateShadowGeometry(maps, sunPositionForAngle(1.2f), camera);
    const Matrix4& V = maps.views[0];
    const Vector3 right(V[0], V[4], V[8]);  // the light view's x axis
    // Map 0 is about 2717 units wide at the camera, map 3 eight times that.
    const float halfMap0 = 1358.0f;
    const Vector3 places[5] = {
        camera,                               // wholly inside map 0
        camera + (halfMap0 - 60.0f) * right,  // inside map 0, but by less than the margin
        camera + halfMap0 * right,            // on map 0's side
        camera + 10000.0f * right,            // wholly inside map 3 only
        camera + 100000.0f * right,           // in no map
    };
    TownDrawing town;
    town.townMatrix = Matrix4::translation(Vector3(100.0f, -50.0f, 0.0f));
    for (int c = 0; c < 5; ++c) {
        TownChunk chunk;
        chunk.firstIndex = 36u * static_cast<std::uint32_t>(c);
        chunk.indexCount = 36;
        chunk.centre = places[c] - Vector3(100.0f, -50.0f, 0.0f);  // in the town's coordinates
        chunk.radius = 50.0f;
        town.buildingChunks.push_back(chunk);
    }
    town.buildingIndexCount = 5 * 36;

    const std::vector<std::uint32_t> expected[ShadowMaps::mapCount] = {
        {108, 0},             // chunks 0 to 2 as one run
        {72, 36},             // 1 and 2 again
        {},       {36, 108},  // 3
        {},
    };
    ShadowView shadow;
    shadow.view = V;
    std::vector<unsigned char> inside;
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        shadow.map = i;
        shadow.projection = maps.projections[i];
        shadow.frustum = &maps.frusta[i];
        EXPECT_EQ(shadowCasterRuns(town, shadow, inside), expected[i]) << "map " << i;
    }
    EXPECT_EQ(inside, (std::vector<unsigned char>{1, 1, 1, 1, 0}));
    // Map 0 starts afresh; without chunks the whole mesh is one run.
    shadow.map = 0;
    shadow.frustum = &maps.frusta[0];
    EXPECT_EQ(shadowCasterRuns(town, shadow, inside), expected[0]);
    town.buildingChunks.clear();
    EXPECT_EQ(shadowCasterRuns(town, shadow, inside), (std::vector<std::uint32_t>{180, 0}));
}

TEST_F(TownPassTest, ChunksBehindAWallAreFoundHiddenAndThePictureStaysTheSame) {
    // The two buildings (100 high, one either side of the road, each its
    // own chunk) seen from 3000 along -x; a wall halfway covers the side
    // the building at +y stands on (the left of the picture).
    town.buildingChunks = townChunks(generator.buildings, 1);
    ASSERT_EQ(town.buildingChunks.size(), 2u);
    const Vector3 origin(1605.0f, 6537.0f, 0.0f);
    view.cameraPosition = origin + Vector3(-3000.0f, 0.0f, 200.0f);
    view.viewMatrix = viewTowards(view.cameraPosition, origin + Vector3(0.0f, 0.0f, 50.0f), Vector3(0, 0, 1));
    view.projectionMatrix = perspectiveMatrix(60.0f, 1.0f, 1.0f, 100000.0f);
    view.frustum = Frustum(Matrix4(), view.viewMatrix, view.projectionMatrix);
    const Vector3 wall[4] = {origin + Vector3(-1000, 0, -1000), origin + Vector3(-1000, 3000, -1000),
                             origin + Vector3(-1000, 3000, 3000), origin + Vector3(-1000, 0, 3000)};
    TownOcclusion occlusion;
    const auto draw = [&](bool tested) {
        glClearColor(0.1f, 0.2f, 0.3f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        {
            ScopedPass pass;
            loadMatrices(view.projectionMatrix, view.viewMatrix);
            glColor3f(0.5f, 0.5f, 0.5f);
            glBegin(GL_QUADS);
            for (const Vector3& corner : wall) glVertex3f(corner.x, corner.y, corner.z);
            glEnd();
            glColor3f(1, 1, 1);
        }
        if (tested) {
            ScopedPass boxes(occlusionPassState);
            occlusion.ask(view, town);
        }
        const unsigned char* shown = tested ? occlusion.chunksShown(town.buildingChunks.size()) : nullptr;
        std::vector<unsigned char> flags = {1, 1};
        if (shown) flags.assign(shown, shown + 2);
        ScopedPass pass(defaultPassState, 1);
        loadProjection(view.projectionMatrix);
        renderTownSolids(town, view, 0.0f, false, 0, shown);
        return std::make_pair(flags, readPixels(0, 0, kGlTestWidth, kGlTestHeight));
    };
    const auto all = draw(false);
    const auto tested = draw(true);
    const bool atPlusY = town.buildingChunks[0].centre.y > 0.0f;
    EXPECT_EQ(tested.first, (std::vector<unsigned char>{static_cast<unsigned char>(atPlusY ? 0 : 1),
                                                        static_cast<unsigned char>(atPlusY ? 1 : 0)}));
    EXPECT_TRUE(all.second == tested.second);
    // Nothing asked since: every chunk counts as shown.
    const unsigned char* again = occlusion.chunksShown(2);
    EXPECT_EQ(std::vector<unsigned char>(again, again + 2), (std::vector<unsigned char>{1, 1}));
}
