// The terrain, pylon and sky passes, drawn headless.

#include "scene/landscapePasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "landscape/cloudNoise.h"
#include "landscape/skyDome.h"
#include "landscape/terrain.h"
#include "render/latticeTower.h"
#include "render/mesh.h"
#include "support/gl_fixture.h"

namespace {

Matrix4 translation(float x, float y, float z) { return Matrix4::translation({x, y, z}); }

int brightness(const Rgba& c) { return c.r + c.g + c.b; }

// A camera at `eye` looking at `target`, square picture.
FrameView frameLookingAt(const Vector3& eye, const Vector3& target, const Vector3& up = {0, 0, 1}) {
    FrameView frame;
    frame.viewMatrix = viewTowards(eye, target, up);
    frame.projectionMatrix = perspectiveMatrix(60.0f, 1.0f, 1.0f, 10000000.0f);
    frame.cameraPosition = eye;
    frame.sunPosition = sunPositionForAngle(1.2f);
    return frame;
}

// The sky of the film's start, lit by the same sun.
SkyState skyLitBy(const FrameView& frame) {
    SkyState sky;
    sky.sunPosition = sky.terrainSunPosition = frame.sunPosition;
    sky.cloudHeight = 6000.0f;
    return sky;
}

void clearFrame() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace

TEST(PylonPass, PaletteSelectionHidesAndCulls) {
    PylonLine line;
    Matrix4* animated = line.bonePaletteAnimated;
    const Matrix4* rest = line.bonePaletteRest;
    line.pylonCount = 3;
    line.fallingPylon = 1;
    line.pylonMatrices = {translation(0, 0, 0), translation(0, 500, 0), translation(0, -5000, 0)};
    line.pylonBoundCentre = {0, 0, 100};
    line.pylonBoundRadius = 120;

    // No frustum: every pylon, the falling one with its own palette.
    EXPECT_EQ(pylonPalette(line, 0, nullptr), rest);
    EXPECT_EQ(pylonPalette(line, 1, nullptr), animated);
    EXPECT_EQ(pylonPalette(line, 2, nullptr), rest);

    // A camera at the origin's south looking north sees pylons 0 and 1 only.
    const Frustum frustum(identityMatrix4, viewTowards({0, -300, 100}, {0, 0, 100}, {0, 0, 1}),
                          perspectiveMatrix(60.0f, 1.0f, 1.0f, 10000.0f));
    EXPECT_NE(pylonPalette(line, 0, &frustum), nullptr);
    EXPECT_NE(pylonPalette(line, 1, &frustum), nullptr);
    EXPECT_EQ(pylonPalette(line, 2, &frustum), nullptr);
    // The sphere follows the root of the palette: moved behind the camera, culled.
    animated[0] = translation(0, -6000, 0);
    EXPECT_EQ(pylonPalette(line, 1, &frustum), nullptr);
    animated[0] = Matrix4();

    // Only the falling pylon while the others are hidden, whatever the frustum.
    line.otherPylonsVisible = false;
    for (const Frustum* f : {static_cast<const Frustum*>(nullptr), &frustum}) {
        EXPECT_EQ(pylonPalette(line, 0, f), nullptr);
        EXPECT_EQ(pylonPalette(line, 1, f), animated);
        EXPECT_EQ(pylonPalette(line, 2, f), nullptr);
    }
}

TEST(TerrainPass, EachBlockIsDrawnAtTheCoarsestLevelThatMissesByLessThanThePixelBound) {
    // Flat, 100 units a cell, from -3200 to 3200: 4 x 4 blocks 1600 wide.
    // Vertex (58, 58) of the block around (2400, 2400) raised by 10: a
    // corner of the half level, which misses its neighbours by 5, and left
    // out by the quarter level, which misses it by 10.
    Terrain terrain;
    terrain.buildGrid(65, 6400.0f, 0.0f, 1, 1.0);
    terrain.vertices[58 * 65 + 58].position.z = 10.0f;
    std::vector<std::uint32_t> blockIndices, coarseIndices;
    terrain.blocks = terrainBlocks(terrain.vertices, 65, 16, blockIndices, nullptr, &coarseIndices);
    ASSERT_EQ(terrain.blocks.size(), 16u);
    // In one buffer, as the upload puts them: the coarse sets after the full ones.
    for (TerrainBlock& block : terrain.blocks)
        for (TerrainBlock::Coarse& coarse : block.coarse)
            coarse.firstIndex += static_cast<std::uint32_t>(blockIndices.size());
    const TerrainBlock& bumped = terrain.blocks[15];
    ASSERT_FLOAT_EQ(bumped.coarse[0].error, 5.0f);
    ASSERT_FLOAT_EQ(bumped.coarse[1].error, 10.0f);

    const Matrix4 world;
    FrameView across = frameLookingAt({-3300, -3300, 800}, {0, 0, 0});
    across.frustum = Frustum(identityMatrix4, across.viewMatrix, across.projectionMatrix);
    // The scale at which a miss of 10 at the bumped block's nearest point
    // (about 7740 from the eye) shows as much as the bound.
    const float nearest = (bumped.centre - across.cameraPosition).length() - bumped.radius;
    const float scale10 = kTerrainCoarsePixels * nearest / 10.0f;
    // The level a run draws: -1 full detail, 0 half, 1 quarter.
    auto levelOf = [&](std::uint32_t count, std::uint32_t first, const TerrainBlock** drawn) {
        for (const TerrainBlock& b : terrain.blocks) {
            *drawn = &b;
            if (first == b.firstIndex && count == b.indexCount) return -1;
            for (int level = 0; level < kTerrainCoarseLevels; ++level)
                if (first == b.coarse[level].firstIndex && count == b.coarse[level].indexCount) return level;
        }
        *drawn = nullptr;
        return -2;
    };

    struct Case {
        float detailScale;
        int bumpedLevel, flatLevel;
    };
    const Case cases[] = {
        {0.0f, -1, -1},           // no scale: full detail everywhere
        {scale10 * 2.5f, -1, 1},  // the bump misses by more than the bound at both levels
        {scale10 * 1.5f, 0, 1},   // the half level's 5 passes, the quarter's 10 does not
        {scale10 * 0.95f, 1, 1},  // both pass
    };
    for (const Case& c : cases) {
        const std::vector<std::uint32_t> runs = visibleTerrainRuns(
            terrain, world, across.frustum, across.cameraPosition, nullptr, nullptr, 0.0f, c.detailScale);
        ASSERT_EQ(runs.size(), 2u * 16) << c.detailScale;
        for (std::size_t k = 0; k < runs.size(); k += 2) {
            const TerrainBlock* block = nullptr;
            const int level = levelOf(runs[k], runs[k + 1], &block);
            ASSERT_NE(block, nullptr) << "run " << k / 2 << " draws no block's triangles";
            EXPECT_EQ(level, block == &bumped ? c.bumpedLevel : c.flatLevel)
                << c.detailScale << ", block at " << block->centre.x << ", " << block->centre.y;
        }
    }
}

TEST(TerrainPass, BlocksOutOfViewAreSkippedAndTheNearestComeFirst) {
    // Flat, 100 units a cell, from -3200 to 3200: 4 x 4 blocks 1600 wide.
    Terrain terrain;
    terrain.buildGrid(65, 6400.0f, 0.0f, 1, 1.0);
    std::vector<std::uint32_t> blockIndices;
    terrain.blocks = terrainBlocks(terrain.vertices, 65, 16, blockIndices);
    ASSERT_EQ(terrain.blocks.size(), 16u);
    auto blockAt = [&](std::uint32_t firstIndex) -> const TerrainBlock& {
        for (const TerrainBlock& b : terrain.blocks)
            if (b.firstIndex == firstIndex) return b;
        ADD_FAILURE() << "no block starts at " << firstIndex;
        return terrain.blocks[0];
    };
    auto drawsBlockAround = [&](const std::vector<std::uint32_t>& runs, float x, float y) {
        for (std::size_t k = 0; k < runs.size(); k += 2) {
            const Vector3 c = blockAt(runs[k + 1]).centre;
            if (std::fabs(c.x - x) < 1.0f && std::fabs(c.y - y) < 1.0f) return true;
        }
        return false;
    };
    const Matrix4 world;

    FrameView across = frameLookingAt({-3300, -3300, 800}, {0, 0, 0});
    across.frustum = Frustum(identityMatrix4, across.viewMatrix, across.projectionMatrix);
    const std::vector<std::uint32_t> runs = visibleTerrainRuns(terrain, world, across.frustum, across.cameraPosition);
    ASSERT_GE(runs.size(), 2u * 8);
    EXPECT_TRUE(drawsBlockAround(runs, -2400, -2400));
    EXPECT_TRUE(drawsBlockAround(runs, 2400, 2400));
    float last = 0.0f;
    for (std::size_t k = 0; k < runs.size(); k += 2) {
        EXPECT_EQ(runs[k], blockAt(runs[k + 1]).indexCount);
        const float d = (blockAt(runs[k + 1]).centre - across.cameraPosition).length();
        EXPECT_GE(d, last);
        last = d;
    }

    FrameView away = frameLookingAt({-5000, -5000, 800}, {-10000, -10000, 0});
    away.frustum = Frustum(identityMatrix4, away.viewMatrix, away.projectionMatrix);
    EXPECT_TRUE(visibleTerrainRuns(terrain, world, away.frustum, away.cameraPosition).empty());

    // A narrow light frustum straight down on the block around (2400, 2400):
    // its side planes keep that block and drop the far corner.
    const Matrix4 lightView = viewTowards({2400, 2400, 50000}, {2400, 2400, 0}, {1, 0, 0});
    const Frustum light(identityMatrix4, lightView, perspectiveMatrix(1.0f, 1.0f, 40000.0f, 60000.0f));
    const std::vector<std::uint32_t> lit =
        visibleTerrainRuns(terrain, world, across.frustum, across.cameraPosition, &light);
    EXPECT_TRUE(drawsBlockAround(lit, 2400, 2400));
    EXPECT_FALSE(drawsBlockAround(lit, -2400, -2400));
    EXPECT_LT(lit.size(), runs.size());

    // A finer map's frustum that wholly holds that block (half-width 1746
    // against the block's half-diagonal 1131): the block is left to it,
    // unless the margin asked for is wider than the room it has.
    const Frustum finer(identityMatrix4, lightView, perspectiveMatrix(4.0f, 1.0f, 40000.0f, 60000.0f));
    const std::vector<std::uint32_t> ring =
        visibleTerrainRuns(terrain, world, across.frustum, across.cameraPosition, nullptr, &finer, 64.0f);
    EXPECT_FALSE(drawsBlockAround(ring, 2400, 2400));
    EXPECT_TRUE(drawsBlockAround(ring, 800, 2400));
    EXPECT_EQ(ring.size() + 2, runs.size());
    EXPECT_TRUE(drawsBlockAround(
        visibleTerrainRuns(terrain, world, across.frustum, across.cameraPosition, nullptr, &finer, 1000.0f), 2400,
        2400));
}

TEST(TerrainPass, OneGroupForEveryPartsWorthOfIndicesUpToTheMost) {
    struct Case {
        std::vector<std::uint32_t> runs;  // (index count, first index) pairs
        int parts;
    };
    const std::uint32_t n = kTerrainPartIndices;
    const Case cases[] = {
        {{}, 1},           {{n - 1, 0}, 1},           {{n / 2, 0, n / 2, n / 2}, 1},
        {{n, 0, n, n}, 2}, {{3 * n, 0, 1, 3 * n}, 3}, {{100 * n, 0}, kTerrainDrawParts},
    };
    for (const Case& c : cases) EXPECT_EQ(terrainDrawParts(c.runs), c.parts) << c.runs.size();
}

TEST(SkyPass, CloudSlicesStackAroundTheLayer) {
    EXPECT_FLOAT_EQ(cloudSliceShade(0.5f, 0), 0.38f);
    EXPECT_FLOAT_EQ(cloudSliceOffset(0), -1000.0f);
    EXPECT_FLOAT_EQ(cloudSliceShade(0.5f, 14), 0.5f - 0.104f);
    EXPECT_NEAR(cloudSliceOffset(14), 866.67f, 0.01f);
    EXPECT_NEAR(cloudSliceShade(0.75f, 7), 0.75f - 0.008f, 1e-6f);  // the shade peaks midway
}

TEST_F(GlTest, PylonProgramSkinsEachVertexByItsWeightedMatrix) {
    ShaderProgram program;
    ASSERT_EQ(program.buildNamed("pylon"), 1);
    Mesh box;
    box.vertexCount = 24;
    box.vertices.assign(24, PrimitiveVertex{});
    emitBox(meshVertices(box), 2, 2, 2, 1);
    box.indices = quadIndices(24);
    box.indexCount = static_cast<int>(box.indices.size());
    box.uploadIndices();
    PylonLine line;
    line.pylonCount = 1;
    line.pylonMatrices = {Matrix4()};
    line.fallingPylon = -1;  // drawn with the rest palette
    Mesh* parts = line.pylonParts;
    for (int i = 0; i < 11; ++i) parts[i].indexCount = 0;  // only the first part draws

    const FrameView frame = frameLookingAt({0, -6, 0}, {0, 0, 0});
    for (int k = 0; k < 8; ++k) {
        float weights[8] = {};
        weights[k] = 1.0f;
        box.setBoneWeights(weights);
        parts[0] = Mesh();
        parts[0].vertexCount = box.vertexCount;
        parts[0].indexCount = box.indexCount;
        parts[0].vertexBuffer = box.vertexBuffer;
        parts[0].indexBuffer = box.indexBuffer;

        // Every matrix but k throws the box out of sight.
        Matrix4* palette = line.bonePaletteRest;
        for (int m = 0; m < 8; ++m) palette[m] = translation(1000, 0, 0);
        palette[k] = Matrix4();

        clearFrame();
        loadMatrices(frame.projectionMatrix, frame.viewMatrix);
        drawPylons(frame, line, program, nullptr);
        EXPECT_GT(brightness(readPixel(kGlTestWidth / 2, kGlTestHeight / 2)), 30) << "entry " << k;
        EXPECT_EQ(brightness(readPixel(4, 4)), 0) << "entry " << k;

        // And the same palette with k thrown away too leaves the picture empty.
        palette[k] = translation(1000, 0, 0);
        clearFrame();
        drawPylons(frame, line, program, nullptr);
        EXPECT_EQ(brightness(readPixel(kGlTestWidth / 2, kGlTestHeight / 2)), 0) << "entry " << k;
        parts[0].vertexBuffer = parts[0].indexBuffer = 0;  // owned by `box`
    }
    glDisable(GL_DEPTH_TEST);
}

TEST_F(GlTest, PylonsAtRestDrawTheSameWithoutSkinningAndTheFallingOneStillSkins) {
    ShaderProgram program, rest;
    ASSERT_EQ(program.buildNamed("pylon"), 1);
    ASSERT_EQ(rest.build(shaderText("pylonRest.vert"), shaderText("pylon.frag")), 1);
    Mesh box;
    box.vertexCount = 24;
    box.vertices.assign(24, PrimitiveVertex{});
    emitBox(meshVertices(box), 2, 2, 2, 1);
    box.indices = quadIndices(24);
    box.indexCount = static_cast<int>(box.indices.size());
    const float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    box.setBoneWeights(weights);
    box.uploadIndices();
    PylonLine line;
    line.pylonCount = 2;
    line.pylonMatrices = {translation(-1.5f, 0, 0), translation(1.5f, 0, 0)};
    line.fallingPylon = 1;
    for (int m = 0; m < 8; ++m) line.bonePaletteAnimated[m] = Matrix4();
    Mesh* parts = line.pylonParts;
    for (int i = 0; i < 11; ++i) parts[i].indexCount = 0;
    parts[0].vertexCount = box.vertexCount;
    parts[0].indexCount = box.indexCount;
    parts[0].vertexBuffer = box.vertexBuffer;
    parts[0].indexBuffer = box.indexBuffer;

    const FrameView frame = frameLookingAt({1, -8, 3}, {0, 0, 0});
    auto draw = [&](ShaderProgram* restProgram) {
        clearFrame();
        loadMatrices(frame.projectionMatrix, frame.viewMatrix);
        drawPylons(frame, line, program, nullptr, restProgram);
        return readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    };
    const std::vector<std::uint8_t> skinned = draw(nullptr);
    EXPECT_EQ(draw(&rest), skinned);
    EXPECT_GT(brightness(readPixel(kGlTestWidth / 2 + 40, kGlTestHeight / 2)), 30);

    // The falling pylon keeps its palette: thrown away, it leaves its half empty.
    for (int m = 0; m < 8; ++m) line.bonePaletteAnimated[m] = translation(1000, 0, 0);
    draw(&rest);
    EXPECT_EQ(brightness(readPixel(kGlTestWidth / 2 + 40, kGlTestHeight / 2)), 0);
    EXPECT_GT(brightness(readPixel(kGlTestWidth / 2 - 40, kGlTestHeight / 2)), 30);
    parts[0].vertexBuffer = parts[0].indexBuffer = 0;  // owned by `box`
    glDisable(GL_DEPTH_TEST);
}

TEST_F(GlTest, TerrainRunsSentInPartsDrawEveryBlock) {
    // Flat, 4 x 4 blocks, seen across from a corner: most blocks in view.
    Terrain terrain;
    terrain.generate(65, 6400.0f, 0.0f, 1, 1.0);
    ASSERT_EQ(terrain.blocks.size(), 16u);
    FrameView across = frameLookingAt({-3300, -3300, 800}, {0, 0, 0});
    across.frustum = Frustum(identityMatrix4, across.viewMatrix, across.projectionMatrix);
    const std::vector<std::uint32_t> runs =
        visibleTerrainRuns(terrain, Matrix4(), across.frustum, across.cameraPosition);
    ASSERT_GE(runs.size(), 2u * 8);
    loadMatrices(across.projectionMatrix, across.viewMatrix);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    auto draw = [&](int parts) {
        clearFrame();
        drawTerrainRuns(terrain, runs, parts);
        return readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    };
    const std::vector<std::uint8_t> whole = draw(1);
    EXPECT_GT(std::count(whole.begin(), whole.end(), 255), static_cast<long>(whole.size() / 4));
    // Parts that do not divide the runs evenly, one run each, more parts than runs.
    for (const int parts : {3, 7, static_cast<int>(runs.size() / 2), 1000}) EXPECT_EQ(draw(parts), whole) << parts;
    glDisable(GL_DEPTH_TEST);
}

TEST_F(GlTest, TerrainPassLightsShadesAndFlashes) {
    ShaderProgram program;
    ASSERT_EQ(program.buildNamed("terrain"), 1);
    Terrain terrain;
    terrain.generate(2, 2000.0f, 0.0f, 1, 1.0);
    terrain.computeShadows({300000, 300000, 1000000});

    FrameView frame = frameLookingAt({0, 0, 500}, {0, 0, 0}, {0, 1, 0});
    SkyState sky = skyLitBy(frame);
    sky.terrainSunPosition = {300000, 300000, 1000000};
    const Vector3 farAway[5] = {{1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f}};
    frame.boltLightsBottom = farAway;
    auto draw = [&]() {
        clearFrame();
        drawTerrain(frame, sky, terrain, program, TerrainTextures{});
        return readPixel(kGlTestWidth / 2, kGlTestHeight / 2);
    };

    const Rgba lit = draw();
    EXPECT_GT(brightness(lit), 30);  // no ground texture bound: the base tint alone
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);

    // Without a lit strike, the program without the lights' loop draws the
    // same pixels.
    {
        ShaderProgram calm;
        ASSERT_EQ(calm.build(shaderText("terrain.vert"), shaderText("terrainCalm.frag")), 1);
        clearFrame();
        drawTerrain(frame, sky, terrain, program, TerrainTextures{});
        const std::vector<std::uint8_t> full = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        clearFrame();
        drawTerrain(frame, sky, terrain, calm, TerrainTextures{});
        EXPECT_EQ(readPixels(0, 0, kGlTestWidth, kGlTestHeight), full);
    }
    // No sampler's texture is left switched on for fixed-function drawing.
    for (int unit = 0; unit < 5; ++unit) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << unit;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_3D)) << "unit " << unit;
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);

    // A dark shadow mask takes the sunlight away.
    const std::uint8_t dark[4] = {0, 0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, terrain.shadowTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_ALPHA, GL_UNSIGNED_BYTE, dark);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    const Rgba shaded = draw();
    EXPECT_LT(brightness(shaded), brightness(lit) * 2 / 3);

    // A strike close by lights the ground.
    const Vector3 near[5] = {{0, 0, 300}, {0, 0, 600}, {0, 0, 900}, {0, 0, 1200}, {0, 0, 1500}};
    frame.boltLightsBottom = near;
    frame.strikeLightCount = 5;
    const Rgba flash = draw();
    EXPECT_GT(brightness(flash), brightness(shaded) + 30);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(GlTest, SkyPassTurnsFromWarmToGreyAndRestoresState) {
    SkyPrograms programs;
    ShaderProgram skyProgram, lowerDome, cloud;
    ASSERT_EQ(skyProgram.buildNamed("sky"), 1);
    ASSERT_EQ(lowerDome.buildNamed("lowerDome"), 1);
    ASSERT_EQ(cloud.buildNamed("cloud"), 1);
    programs = {&skyProgram, &lowerDome, &cloud};

    const TriangleSoup sphere = buildGeodesicSphere(500000.0f, 2);
    const TriangleSoup upper = selectTrianglesAbove(sphere, 50000.0f);
    const TriangleSoup lower = selectTrianglesAbove(sphere, -20000.0f);
    SkyGeometry geometry;
    geometry.upperDome = upper;
    geometry.lowerDome = lower;
    sortByLowestCorner(geometry.lowerDome);

    // Looking north, just above the horizon; the sun lies north-east.
    const FrameView frame = frameLookingAt({0, 0, 100}, {0, 1000, 250});
    SkyState sky = skyLitBy(frame);
    sky.cloudShadows = true;
    auto horizon = [&](float blend, const Vector4& colour) {
        sky.skyBlend = blend;
        sky.skyColour1 = colour;
        clearFrame();
        drawSky(frame, sky, geometry, programs);
        return readPixel(kGlTestWidth / 2, kGlTestHeight / 4);
    };
    const Rgba clear = horizon(1.0f, {0.9f, 0.7f, 0.5f, 1.0f});
    EXPECT_GT(clear.r, clear.b + 20) << clear;  // a warm evening horizon
    const Rgba storm = horizon(0.0f, {0.3f, 0.3f, 0.3f, 1.5f});
    EXPECT_NEAR(storm.r, storm.b, 8) << storm;  // grey
    EXPECT_LT(brightness(storm), brightness(clear));
    EXPECT_GT(brightness(storm), 20);

    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(GlTest, CloudsAtAQuarterSizeMatchFullSizeAndStayBehindTheScene) {
    ShaderProgram skyProgram, lowerDome, cloud, composite;
    ASSERT_EQ(skyProgram.buildNamed("sky"), 1);
    ASSERT_EQ(lowerDome.buildNamed("lowerDome"), 1);
    ASSERT_EQ(cloud.buildNamed("cloud"), 1);
    ASSERT_EQ(composite.buildNamed("cloudComposite"), 1);
    const SkyPrograms programs{&skyProgram, &lowerDome, &cloud};

    SkyGeometry geometry;
    geometry.upperDome = selectTrianglesAbove(buildGeodesicSphere(500000.0f, 2), 50000.0f);
    // A patchy noise volume: clouds with gaps, soft at 8 texels a side.
    const int size = 8, depth = 8;
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(size) * size * depth * 4);
    for (std::size_t k = 0; k < volume.size(); ++k) volume[k] = static_cast<std::uint8_t>((k * 2654435761u) >> 24);
    makeCloudPlanes(volume, size, depth, geometry.cloudPlanes);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) geometry.cloudLayer[k].position = {corners[k][0] * 40000, corners[k][1] * 40000, 6000};

    // Looking up at the layer.
    const FrameView frame = frameLookingAt({0, 0, 100}, {0, 1000, 900});
    SkyState sky = skyLitBy(frame);
    sky.terrainCloudShade = 0.6f;
    auto draw = [&](bool clouds, CloudTarget* target, bool groundInFront) {
        sky.cloudShadows = clouds;
        clearFrame();
        if (groundInFront) {
            // Something of the scene nearer than the sky over the lower half.
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, kGlTestWidth, kGlTestHeight / 2);
            glClearDepth(0.5);
            glClear(GL_DEPTH_BUFFER_BIT);
            glClearDepth(1.0);
            glDisable(GL_SCISSOR_TEST);
        }
        drawSky(frame, sky, geometry, programs, false, target);
        return readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    };
    auto meanDifference = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        double sum = 0.0;
        for (std::size_t k = 0; k < a.size(); ++k) sum += std::abs(int(a[k]) - int(b[k]));
        return sum / static_cast<double>(a.size());
    };

    const std::vector<std::uint8_t> clear = draw(false, nullptr, false);
    const std::vector<std::uint8_t> full = draw(true, nullptr, false);
    ASSERT_GT(meanDifference(full, clear), 2.0) << "the test's clouds must show";
    CloudTarget quarter;
    quarter.divisor = 4;
    quarter.composite = &composite;
    const std::vector<std::uint8_t> reduced = draw(true, &quarter, false);
    EXPECT_EQ(quarter.target.width, kGlTestWidth / 4);
    EXPECT_LT(meanDifference(reduced, full), 0.1 * meanDifference(full, clear));

    // Where the scene already stands, the clouds are not laid over it.
    const std::vector<std::uint8_t> behind = draw(true, &quarter, true);
    const std::vector<std::uint8_t> hidden = draw(false, nullptr, true);
    const std::size_t half = behind.size() / 2;  // rows from the bottom
    EXPECT_TRUE(std::equal(behind.begin(), behind.begin() + half, hidden.begin()));
    EXPECT_TRUE(std::equal(behind.begin() + half, behind.end(), reduced.begin() + half));

    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LESS);
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
    glDisable(GL_DEPTH_TEST);
}
