// The sun's shadow maps: light view, projections, light pyramids, the
// casters' flagging, and a caster's shadow on the ground, drawn headless.

#include "scene/shadowMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "landscape/terrain.h"
#include "render/latticeTower.h"
#include "render/mesh.h"
#include "scene/landscapePasses.h"
#include "support/gl_fixture.h"

namespace {

const Vector3 kCamera(-3000.0f, 2000.0f, 150.0f);

// A sun at the film's distance, `angle` radians from the zenith.
Vector3 sunAt(float angle) { return sunPositionForAngle(angle); }

int brightness(const Rgba& c) { return c.r + c.g + c.b; }

}  // namespace

TEST(ShadowMaps, UpVectorSwitchesWhenTheLightFallsSteeply) {
    struct Case {
        Vector3 sun;
        Vector3 up;
    };
    const Case cases[] = {
        {sunAt(1.5f) + kCamera, {0, 0, 1}},                        // low sun: z up
        {kCamera + Vector3(0, 0, 1415097.0f), {1, 0, 0}},          // straight above
        {kCamera + Vector3(10000.0f, 0, 1415097.0f), {1, 0, 0}},   // nearly above
        {kCamera + Vector3(0, 0, -1415097.0f), {1, 0, 0}},         // straight below
        {kCamera + Vector3(900000.0f, 0, 1000000.0f), {0, 0, 1}},  // |L.z| about 0.74
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shadowUpVector(c.sun, kCamera), c.up);
        // The view stays a rotation that puts the camera on the light's axis.
        const Matrix4 V = shadowLightView(c.sun, kCamera);
        for (int col = 0; col < 3; ++col) {
            const Vector3 row(V[col], V[4 + col], V[8 + col]);
            EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z));
        }
        for (int r = 0; r < 3; ++r) {
            const Vector3 row(V[r], V[4 + r], V[8 + r]);
            EXPECT_NEAR(row.length(), 1.0f, 1e-5f);
        }
        const Vector3 eye = transformPoint(V, kCamera);
        const float distance = (c.sun - kCamera).length();
        EXPECT_NEAR(eye.x, 0.0f, 0.5f);
        EXPECT_NEAR(eye.y, 0.0f, 0.5f);
        EXPECT_NEAR(eye.z, -distance, 0.5f);
    }
}

TEST(ShadowMaps, FieldsOfViewDoubleFromMapToMap) {
    EXPECT_FLOAT_EQ(ShadowMaps::fieldOfView(0), 0.11f);
    EXPECT_FLOAT_EQ(ShadowMaps::fieldOfView(4), 1.76f);
    EXPECT_FLOAT_EQ(ShadowMaps::fieldOfView(4), 16.0f * ShadowMaps::fieldOfView(0));
    ShadowMaps maps;
    updateShadowGeometry(maps, sunAt(1.2f), kCamera);
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        // The projection's y scale is 1 / tan(fov / 2), aspect 1.
        const float expected = 1.0f / std::tan(ShadowMaps::fieldOfView(i) * 3.14159265f / 360.0f);
        EXPECT_NEAR(maps.projections[i][5] / expected, 1.0f, 1e-5f) << "map " << i;
        EXPECT_EQ(maps.projections[i][0], maps.projections[i][5]) << "map " << i;
        EXPECT_EQ(maps.views[i], maps.views[0]);
    }
}

TEST(ShadowMaps, PlaneIntersection) {
    struct Case {
        Vector4 a, b;
        bool meets;
    };
    const float s = std::sqrt(1.0f - 0.995f * 0.995f);
    const Case cases[] = {
        {{1, 0, 0, -5}, {0, 1, 0, 3}, true},                                    // along z
        {{0, 0, 1, 7}, {0, 1, 0, -2}, true},                                    // along x
        {{1, 0, 0, 1}, {0, 0, 1, -4}, true},                                    // along y
        {{0.6f, 0.8f, 0, -100}, {0, 0.6f, 0.8f, 250}, true},                    // oblique
        {{1, 0, 0, 0}, {1, 0, 0, 10}, false},                                   // parallel
        {{1, 0, 0, 0}, {-1, 0, 0, 10}, false},                                  // facing each other
        {{1, 0, 0, 0}, {0.995f, s, 0, 10}, false},                              // |dot| 0.995 > 0.99
        {{1, 0, 0, 0}, {0.985f, std::sqrt(1 - 0.985f * 0.985f), 0, 10}, true},  // 0.985
        {{2, 0, 0, -4}, {0, 0, 3, 6}, true},                                    // normals not of unit length
    };
    for (const Case& c : cases) {
        Line3 line;
        ASSERT_EQ(planeIntersection(c.a, c.b, line), c.meets) << c.a.x << " " << c.b.x;
        if (!c.meets) continue;
        EXPECT_NEAR(line.direction.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(dot(line.direction, c.a.xyz()), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(line.direction, c.b.xyz()), 0.0f, 1e-5f);
        // The point and a point further along lie on both planes.
        for (float t : {0.0f, 50.0f}) {
            const Vector3 p = line.point + t * line.direction;
            EXPECT_NEAR(dot(c.a.xyz(), p) + c.a.w, 0.0f, 1e-3f);
            EXPECT_NEAR(dot(c.b.xyz(), p) + c.b.w, 0.0f, 1e-3f);
        }
    }
}

TEST(ShadowMaps, VolumesArePyramidSidesFromTheSunFacingAwayFromTheCamera) {
    for (float angle : {1.5f, 1.2f, 0.3f, 0.02f}) {
        const Vector3 sun = sunAt(angle);
        ShadowMaps maps;
        updateShadowGeometry(maps, sun, kCamera);
        const Vector3 L = (kCamera - sun).normalized();
        for (int i = 0; i < ShadowMaps::mapCount; ++i) {
            const std::vector<Vector3>& volume = maps.volumes[i];
            ASSERT_EQ(volume.size(), 24u) << "angle " << angle << " map " << i;
            // The camera is inside every light frustum.
            EXPECT_EQ(maps.frusta[i].testSphere(Vector4(kCamera, 1.0f)), kSphereInside);
            for (int side = 0; side < 4; ++side) {
                const Vector3* v = volume.data() + 6 * side;
                // Apex corners at the sun (float rounding at 1.4 million units).
                for (int c : {0, 4, 5}) EXPECT_LT((v[c] - sun).length(), 2.0f) << "map " << i << " side " << side;
                // Far ends beyond the camera, along the light.
                EXPECT_GT(dot(v[1] - sun, L), (kCamera - sun).length());
                // The side's first triangle faces away from a camera inside
                // the pyramid (a back face to it); the second, with two
                // corners at the apex, is a sliver of no area.
                const Vector3 n0 = cross(v[1] - v[0], v[2] - v[0]);
                const Vector3 n1 = cross(v[4] - v[3], v[5] - v[3]);
                EXPECT_GT(dot(n0, v[1] - kCamera), 0.0f) << "map " << i << " side " << side;
                EXPECT_LT(n1.length(), 1e-3f * n0.length()) << "map " << i << " side " << side;
            }
            // The far corners of a map lie inside the next map's frustum
            // (the pyramids are nested), one step short of its far plane.
            if (i + 1 < ShadowMaps::mapCount) {
                for (int side = 0; side < 4; ++side) {
                    const Vector3 corner = volume[6 * side];
                    const Vector3 direction = (volume[6 * side + 1] - corner).normalized();
                    const Vector3 atCamera = corner + (kCamera - sun).length() * direction;
                    EXPECT_EQ(maps.frusta[i + 1].testSphere(Vector4(atCamera, 1.0f)), kSphereInside);
                    EXPECT_NE(maps.frusta[i].testSphere(Vector4(atCamera, 1.0f)), kSphereInside);
                }
            }
        }
    }
}

TEST_F(GlTest, ShadowProgramsBuildWithTheirUniforms) {
    struct Case {
        const char* name;
        std::vector<const char*> uniforms;
    };
    const Case cases[] = {{"shadowDepth", {"B", "W"}}, {"shadowReceiver", {"dm", "ts", "SP"}}};
    for (const Case& c : cases) {
        ShaderProgram program;
        StdoutCapture log;
        EXPECT_EQ(program.buildNamed(c.name), 1) << c.name << "\n" << log.text();
        for (const char* uniform : c.uniforms)
            EXPECT_GE(glGetUniformLocationARB(program.program, uniform), 0) << c.name << ": " << uniform;
    }
}

namespace {

// A tall box standing on the origin, as part 0 of a pylon line of `count`
// pylons (all parts but the first are empty).
class ShadowCasterTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(depthProgram.buildNamed("shadowDepth"), 1);
        box.vertexCount = 24;
        box.vertices.assign(24, PrimitiveVertex{});
        emitBox(meshVertices(box), 100.0f, 100.0f, 400.0f, 1);
        float minZ = 1e9f;
        for (const PrimitiveVertex& v : box.vertices) minZ = std::min(minZ, v.position.z);
        float maxZ = -1e9f;
        for (PrimitiveVertex& v : box.vertices) {
            v.position.z -= minZ;
            maxZ = std::max(maxZ, v.position.z);
        }
        // A sphere that holds the whole box.
        boxCentre = Vector3(0, 0, 0.5f * maxZ);
        boxRadius = 0.0f;
        for (const PrimitiveVertex& v : box.vertices)
            boxRadius = std::max(boxRadius, (Vector3(v.position.x, v.position.y, v.position.z) - boxCentre).length());
        box.indices = quadIndices(24);
        box.indexCount = static_cast<int>(box.indices.size());
        box.uploadIndices();
        const float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        box.setBoneWeights(weights);
    }
    void TearDown() override {
        box.release();
        GlTest::TearDown();
    }
    // Pylons at `places`; a radius of 0 takes the box's own bounding sphere.
    void lineOf(PylonLine& line, const std::vector<Vector3>& places, float radius) {
        line.pylonCount = static_cast<int>(places.size());
        line.fallingPylon = -1;
        line.pylonBoundCentre = radius > 0.0f ? Vector3(0, 0, 0) : boxCentre;
        line.pylonBoundRadius = radius > 0.0f ? radius : boxRadius;
        line.pylonMatrices.clear();
        for (const Vector3& p : places) line.pylonMatrices.push_back(Matrix4::translation(p));
        line.pylonParts[0].vertexCount = box.vertexCount;
        line.pylonParts[0].indexCount = box.indexCount;
        line.pylonParts[0].vertexBuffer = box.vertexBuffer;
        line.pylonParts[0].indexBuffer = box.indexBuffer;
    }
    static void forget(PylonLine& line) { line.pylonParts[0].vertexBuffer = line.pylonParts[0].indexBuffer = 0; }

    ShaderProgram depthProgram;
    Mesh box;
    Vector3 boxCentre;
    float boxRadius = 0.0f;
};

}  // namespace

TEST_F(ShadowCasterTest, ACasterIsDrawnUpToTheFirstMapThatWhollyHoldsIt) {
    const Vector3 sun = sunAt(1.2f);
    ShadowMaps maps;
    updateShadowGeometry(maps, sun, kCamera);
    const Matrix4& V = maps.views[0];
    const Vector3 right(V[0], V[4], V[8]);  // the light view's x axis
    // Map 0 is 2 * tan(0.055 deg) * 1.415e6, about 2717 units wide at the camera.
    PylonLine line;
    lineOf(line,
           {kCamera,                       // wholly inside map 0
            kCamera + 1358.0f * right,     // on map 0's side: touches it
            kCamera + 10000.0f * right,    // wholly inside map 3 only
            kCamera + 100000.0f * right},  // in no map
           50.0f);
    ShadowView shadow;
    shadow.view = V;
    std::vector<unsigned char> inside;
    int drawn[ShadowMaps::mapCount] = {};
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        shadow.map = i;
        shadow.projection = maps.projections[i];
        shadow.frustum = &maps.frusta[i];
        drawn[i] = drawPylonShadowDepth(shadow, line, depthProgram, inside);
    }
    EXPECT_EQ(drawn[0], 2);  // the inner pylon and the one on the side
    EXPECT_EQ(drawn[1], 1);  // the one on map 0's side again, then flagged
    EXPECT_EQ(drawn[2], 0);
    EXPECT_EQ(drawn[3], 1);
    EXPECT_EQ(drawn[4], 0);
    EXPECT_EQ(inside, (std::vector<unsigned char>{1, 1, 1, 0}));
    forget(line);
}

TEST_F(ShadowCasterTest, DisabledMapsHoldOnlyTheClearedDepth) {
    ShadowMaps maps;
    {
        StdoutCapture log;
        createShadowMaps(maps);
        EXPECT_EQ(log.text(), "");  // the framebuffer is complete
    }
    ASSERT_NE(maps.framebuffer, 0u);
    PylonLine line;
    const Vector3 camera(0, 0, 200);
    lineOf(line, {Vector3(0, 0, 0)}, 0.0f);
    std::vector<unsigned char> inside;
    const auto casters = [&](const ShadowView& shadow) {
        return drawPylonShadowDepth(shadow, line, depthProgram, inside);
    };
    const auto nearestDepth = [&](int map) {
        std::vector<std::uint16_t> depth(ShadowMaps::mapSize * ShadowMaps::mapSize);
        glBindTexture(GL_TEXTURE_2D, maps.depthTextures[map]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return *std::min_element(depth.begin(), depth.end());
    };

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    renderShadowMaps(maps, sunAt(1.2f), camera, true, casters);
    EXPECT_EQ(defaultPassState, currentPassState());
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_TRUE(std::equal(viewport, viewport + 4, after));
    EXPECT_LT(nearestDepth(0), 0xffff);  // the box is in map 0
    EXPECT_EQ(maps.castersDrawn[0], 1);

    maps.enabled = false;
    // The second time round the maps already hold the cleared depth and are
    // not cleared again; the third render draws into map 0 once more.
    for (int round = 0; round < 2; ++round) {
        renderShadowMaps(maps, sunAt(1.2f), camera, true, casters);
        for (int i = 0; i < ShadowMaps::mapCount; ++i) {
            EXPECT_EQ(nearestDepth(i), 0xffff) << "map " << i;
            EXPECT_EQ(maps.castersDrawn[i], 0);
            EXPECT_TRUE(maps.holdsClear[i]);
        }
    }
    maps.enabled = true;
    renderShadowMaps(maps, sunAt(1.2f), camera, true, casters);
    EXPECT_LT(nearestDepth(0), 0xffff);
    EXPECT_FALSE(maps.holdsClear[0]);
    forget(line);
}

TEST_F(ShadowCasterTest, ACasterDarkensTheGroundBehindIt) {
    ShadowMaps maps;
    createShadowMaps(maps);
    ShaderProgram terrainProgram, receiverProgram;
    ASSERT_EQ(terrainProgram.buildNamed("terrain"), 1);
    ASSERT_EQ(receiverProgram.buildNamed("shadowReceiver"), 1);
    Terrain ground;
    ground.generate(16, 8000.0f, 0.0f, 1, 1.0);  // flat, at z = 0
    const Vector3 sun = sunAt(1.0f);             // from +x +y, 57 degrees from the zenith
    ground.computeShadows(sun);

    // Looking straight down from 3000 units: screen x is world x, screen y world y.
    FrameView frame;
    frame.cameraPosition = Vector3(0, 0, 3000);
    frame.viewMatrix = viewTowards(frame.cameraPosition, {0, 0, 0}, {0, 1, 0});
    frame.projectionMatrix = perspectiveMatrix(60.0f, 1.0f, 1.0f, 10000000.0f);
    frame.sunPosition = sun;
    SkyState sky;
    sky.sunPosition = sky.terrainSunPosition = sun;
    sky.cloudHeight = 6000.0f;
    const Vector3 farAway[5] = {{1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f},
                                {1e10f, 1e10f, 1e10f}};
    frame.boltLightsBottom = farAway;

    PylonLine line;
    lineOf(line, {Vector3(0, 0, 0)}, 0.0f);
    std::vector<unsigned char> inside;
    renderShadowMaps(maps, sun, frame.cameraPosition, true, [&](const ShadowView& shadow) {
        return drawPylonShadowDepth(shadow, line, depthProgram, inside);
    });

    const auto pixelOf = [](float x, float y) {
        const float half = 3000.0f * std::tan(30.0f * 3.14159265f / 180.0f);
        return std::pair<int, int>(static_cast<int>(kGlTestWidth * 0.5f * (1.0f + x / half)),
                                   static_cast<int>(kGlTestHeight * 0.5f * (1.0f + y / half)));
    };
    ShadowReceiverPrograms programs;
    programs.map = &receiverProgram;
    const auto draw = [&](bool shadows) {
        glClearStencil(0);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        {
            ScopedPass pass;
            drawTerrain(frame, sky, ground, terrainProgram, TerrainTextures{});
        }
        if (shadows) drawShadowReceivers(maps, frame, ground, programs);
        EXPECT_EQ(defaultPassState, currentPassState());
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));  // kept to the receivers' pixels, then let go
        EXPECT_EQ(0, dirtyTextureUnits());
    };
    // The shadow runs from the foot away from the sun, 1.56 box heights long.
    const auto behind = pixelOf(-300.0f, -300.0f);
    const auto beside = pixelOf(300.0f, -300.0f);
    const auto farBeside = pixelOf(-300.0f, 300.0f);

    draw(false);
    const Rgba plainBehind = readPixel(behind.first, behind.second);
    const Rgba plainBeside = readPixel(beside.first, beside.second);
    draw(true);
    const Rgba shadowedBehind = readPixel(behind.first, behind.second);
    EXPECT_LT(brightness(shadowedBehind), brightness(plainBehind) * 3 / 4) << plainBehind << " " << shadowedBehind;
    // Beside it the ground is untouched, to the bit.
    EXPECT_EQ(readPixel(beside.first, beside.second), plainBeside);
    EXPECT_EQ(brightness(readPixel(farBeside.first, farBeside.second)), brightness(plainBeside));
    if (HasFailure()) saveFramebufferPng("shadowMaps_ground.png");

    // The box reported where it lies; receivers over the whole of each map
    // give the same picture.
    int drawnInto = 0;
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        EXPECT_TRUE(maps.areaKnown[i]);
        EXPECT_EQ(maps.areas[i].objects, maps.castersDrawn[i]);
        drawnInto += maps.castersDrawn[i];
    }
    EXPECT_GT(drawnInto, 0);
    const std::vector<std::uint8_t> narrowed = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    for (bool& known : maps.areaKnown) known = false;
    draw(true);
    EXPECT_TRUE(narrowed == readPixels(0, 0, kGlTestWidth, kGlTestHeight));

    // The same box as a caster that stands still: drawn once into the still
    // casters' map and into none of the five, it darkens the same ground,
    // its edge as soft (the taps as far apart) as through map 0.
    ShaderProgram stillProgram, bothProgram;
    ASSERT_EQ(stillProgram.build(shaderText("shadowReceiverStill.vert"), shaderText("shadowReceiverStill.frag")), 1);
    ASSERT_EQ(bothProgram.build(shaderText("shadowReceiverStill.vert"), shaderText("shadowReceiverBoth.frag")), 1);
    programs.still = &stillProgram;
    programs.both = &bothProgram;
    const auto stillBox = [&](const ShadowView& shadow) {
        return shadow.layer == ShadowLayer::moving ? 0 : drawPylonShadowDepth(shadow, line, depthProgram, inside);
    };
    ASSERT_TRUE(renderStillShadowMap(maps, sun, {Vector4(boxCentre, boxRadius)}, stillBox));
    renderShadowMaps(maps, sun, frame.cameraPosition, true, stillBox);
    for (int i = 0; i < ShadowMaps::mapCount; ++i) EXPECT_EQ(maps.castersDrawn[i], 0) << "map " << i;
    draw(true);
    const std::vector<std::uint8_t> still = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    EXPECT_EQ(readPixel(beside.first, beside.second), plainBeside);
    EXPECT_EQ(readPixel(behind.first, behind.second), shadowedBehind);
    long difference = 0, off = 0;
    for (std::size_t k = 0; k < still.size(); ++k) {
        const int d = std::abs(static_cast<int>(still[k]) - static_cast<int>(narrowed[k]));
        difference += d;
        off += d > 16 ? 1 : 0;
    }
    EXPECT_LT(static_cast<double>(difference) / static_cast<double>(still.size()), 0.5);
    EXPECT_LT(static_cast<double>(off) / static_cast<double>(still.size()), 0.002);
    if (HasFailure()) saveFramebufferPng("shadowMaps_still.png");

    // A moving caster in the five maps besides: each of them is read
    // together with the still map (here the same box twice: the same
    // shadow, not a darker one).
    renderShadowMaps(maps, sun, frame.cameraPosition, true, [&](const ShadowView& shadow) {
        return drawPylonShadowDepth(shadow, line, depthProgram, inside);
    });
    int moving = 0;
    for (int count : maps.castersDrawn) moving += count;
    EXPECT_GT(moving, 0);
    draw(true);
    EXPECT_EQ(readPixel(beside.first, beside.second), plainBeside);
    EXPECT_EQ(readPixel(behind.first, behind.second), shadowedBehind);
    if (HasFailure()) saveFramebufferPng("shadowMaps_both.png");

    glDisable(GL_DEPTH_TEST);
    forget(line);
}

TEST_F(ShadowCasterTest, TheStillMapIsDrawnAgainOnlyWhenTheSunOrItsCastersChange) {
    ShadowMaps maps;
    createShadowMaps(maps);
    int draws = 0;
    const auto casters = [&](const ShadowView& shadow) {
        EXPECT_EQ(shadow.layer, ShadowLayer::still);
        EXPECT_EQ(shadow.frustum, &maps.still.frustum);
        ++draws;
        return 1;
    };
    const Vector4 town(0, 0, 0, 500), tower(900, 200, 300, 100);
    struct Step {
        const char* what;
        Vector3 sun;
        std::vector<Vector4> spheres;
        bool drawn;
    };
    const Step steps[] = {
        {"first", sunAt(1.5f), {town}, true},
        {"the same", sunAt(1.5f), {town}, false},
        {"the sun moved", sunAt(1.5001f), {town}, true},
        {"a caster more", sunAt(1.5001f), {town, tower}, true},
        {"the same again", sunAt(1.5001f), {town, tower}, false},
        {"no still casters", sunAt(1.5001f), {}, false},
        {"back", sunAt(1.5001f), {town, tower}, true},
    };
    int expectedDraws = 0;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (const Step& step : steps) {
        EXPECT_EQ(renderStillShadowMap(maps, step.sun, step.spheres, casters), step.drawn) << step.what;
        expectedDraws += step.drawn ? 1 : 0;
        EXPECT_EQ(draws, expectedDraws) << step.what;
        EXPECT_EQ(maps.still.renders, expectedDraws) << step.what;
        EXPECT_EQ(maps.still.inUse, !step.spheres.empty()) << step.what;
        for (const Vector4& sphere : step.spheres)
            EXPECT_EQ(maps.still.frustum.testSphere(sphere), kSphereInside) << step.what;
        EXPECT_EQ(defaultPassState, currentPassState()) << step.what;
    }
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_TRUE(std::equal(viewport, viewport + 4, after));
}

TEST(ShadowMaps, ReceiversReachOnlyWhereTheCastersLieInTheMap) {
    ShadowMaps maps;
    updateShadowGeometry(maps, sunAt(1.2f), kCamera);
    const Matrix4 projectionView = maps.projections[2] * maps.views[2];
    // Unknown: the map's own frustum.
    EXPECT_EQ(receiverFrustum(maps, 2).testSphere(Vector4(kCamera + Vector3(4000, 0, 0), 1.0f)),
              maps.frusta[2].testSphere(Vector4(kCamera + Vector3(4000, 0, 0), 1.0f)));

    // A caster of radius 100 at the camera: its sphere and the ground just
    // beyond it along the light are inside; ground 1000 units aside is not.
    const Vector3 sun = sunAt(1.2f);
    const Vector3 light = (kCamera - sun).normalized();
    maps.areas[2] = ShadowArea();
    maps.areas[2].addSphere(Vector4(kCamera, 100.0f), projectionView);
    maps.areaKnown[2] = true;
    const Frustum reach = receiverFrustum(maps, 2);
    EXPECT_EQ(reach.testSphere(Vector4(kCamera, 100.0f)), kSphereInside);
    EXPECT_NE(reach.testSphere(Vector4(kCamera + 5000.0f * light, 90.0f)), kSphereOutside);
    const Vector3 aside = cross(light, Vector3(0, 0, 1)).normalized();
    EXPECT_EQ(reach.testSphere(Vector4(kCamera + 1000.0f * aside, 10.0f)), kSphereOutside);
    EXPECT_NE(maps.frusta[2].testSphere(Vector4(kCamera + 1000.0f * aside, 10.0f)), kSphereOutside);

    // Two objects: the rectangle holds both.
    ShadowArea parts;
    parts.addSphere(Vector4(kCamera + 1000.0f * aside, 10.0f), projectionView);
    maps.areas[2].addObject(parts);
    EXPECT_EQ(maps.areas[2].objects, 2);
    EXPECT_NE(receiverFrustum(maps, 2).testSphere(Vector4(kCamera + 1000.0f * aside, 10.0f)), kSphereOutside);
}
