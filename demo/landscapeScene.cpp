#include "demo/landscapeScene.h"

#include "demo/demo.h"
#include "demo/loaderTextures.h"
#include "landscape/skyTimeline.h"
#include "render/pylonModel.h"
#include "scene/landscapePasses.h"

namespace {

// What the three passes read of this frame's state.
LandscapeFrame landscapeFrame(const Demo& demo) {
    LandscapeFrame frame;
    frame.worldMatrix = demo.worldMatrix;
    frame.viewMatrix = demo.viewMatrix;
    frame.projectionMatrix = demo.projectionMatrix;
    frame.cameraPosition = demo.cameraPosition;
    frame.time = demo.time;
    frame.cloudTime = demo.cloudTime;
    frame.sunPosition = demo.sunPosition;
    frame.terrainSunPosition = demo.terrainSunPosition;
    frame.lightIntensity = demo.lightIntensity;
    frame.terrainCloudShade = demo.terrainCloudShade;
    frame.cloudHeight = demo.cloudHeight;
    frame.skyColour1 = demo.skyColour1;
    frame.skyColour2 = demo.skyColour2;
    frame.skyBlend = demo.skyBlend;
    frame.boltLightsTop = demo.boltLights[0];
    frame.boltLightsBottom = demo.boltLights[1];
    frame.strikeLightCount = demo.strikeLightCount;
    return frame;
}

}  // namespace

// Stage 1: the eleven parts, the skeleton of the falling pylon, the bounds.
void loadPylonModel(Demo& demo) {
    buildPylonModel(demo.pylonParts);
    buildPylonSkeleton(demo.boneRoot, demo.bones);
    const Vector4 sphere = pylonBoundingSphere(demo.pylonParts);
    demo.pylonBoundCentre = sphere.xyz();
    demo.pylonBoundRadius = sphere.w;
}

// Stage 2: both landscapes with their shadow masks for the first sun.
void loadLandscapes(Demo& demo) {
    demo.terrains[0].generate(256, 40000.0f, 144000.0f, 2348, 10.0);
    demo.terrains[0].computeShadows(demo.sunPosition);
    demo.terrains[1].generate(256, 40000.0f, 10400.0f, 8142, 4.0);
    demo.terrains[1].computeShadows(demo.sunPosition);
    demo.currentTerrain = &demo.terrains[0];
}

// Stage 3: the pylon line on the first landscape, cable mounts, the ground
// textures, the cloud layer and the noise volume. The texture builders draw
// from (and reseed) the shared generator, so their order is fixed.
void loadPylonLineAndGround(Demo& demo) {
    demo.pylonCount = 10;
    demo.fallingPylon = 7;
    const Vector3 base(-12471.0f, 12094.0f, 0.0f);
    demo.lineStart = base + Vector3(0.0f, -20000.0f, 0.0f);
    demo.lineEnd = base + Vector3(0.0f, 7000.0f, 0.0f);
    demo.pylonMatrices.assign(static_cast<std::size_t>(demo.pylonCount), Matrix4());
    for (int i = 0; i < demo.pylonCount; ++i) {
        const Vector3 p = demo.lineStart + (demo.lineEnd - demo.lineStart) * (static_cast<float>(i) / 9.0f);
        demo.pylonMatrices[i][12] = p.x;
        demo.pylonMatrices[i][13] = p.y;
        demo.pylonMatrices[i][14] = demo.terrains[0].heightAt(p.x, p.y);
    }

    const Vector3 mounts[10] = {{-40, 0, 160}, {40, 0, 160}, {-60, 0, 160}, {60, 0, 160}, {-60, 0, 130},
                                {60, 0, 130},  {-80, 0, 130}, {80, 0, 130}, {-40, 0, 190}, {40, 0, 190}};
    for (int k = 0; k < 10; ++k) demo.cableMounts[k] = mounts[k];

    demo.groundTexture = makeGroundTexture();

    demo.cloudHeight = 6000.0f;
    demo.cloudLayerExtent = 1000000.0f;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        CloudVertex& v = demo.cloudLayer[k];
        v.position = {corners[k][0] * demo.cloudLayerExtent, corners[k][1] * demo.cloudLayerExtent, demo.cloudHeight};
        v.normal = {0, 0, 1};
        v.tangent = {1, 0, 0};
        v.bitangent = {0, 1, 0};
        v.texCoord = {corners[k][0] > 0 ? 1.0f : 0.0f, corners[k][1] > 0 ? 1.0f : 0.0f, 0.0f};
    }

    demo.noiseVolume = makeNoiseVolume();
    demo.bumpTexture = makeBumpTexture();
}

// Stage 4: the random texture and the sky sphere with its two caps.
void loadSkyDome(Demo& demo) {
    demo.randomTexture = makeRandomTexture();
    demo.domeTriangles = buildGeodesicSphere(500000.0f, 3);
    demo.upperDome = selectTrianglesAbove(demo.domeTriangles, 50000.0f);
    demo.upperDomeCount = static_cast<int>(demo.upperDome.size());
    demo.lowerDome = selectTrianglesAbove(demo.domeTriangles, -20000.0f);
    demo.lowerDomeCount = static_cast<int>(demo.lowerDome.size());
}

// Stage 5, in the loader's order of these programs.
void buildLandscapePrograms(Demo& demo) {
    demo.pylonProgram.buildNamed("pylon");
    demo.terrainProgram.buildNamed("terrain");
    demo.skyProgram.buildNamed("sky");
    demo.cloudProgram.buildNamed("cloud");
    demo.lowerDomeProgram.buildNamed("lowerDome");
}

void advanceSky(Demo& demo, float T, float dt) {
    SkyState sky;
    sky.sunAngle = demo.sunAngle;
    sky.sunPosition = demo.sunPosition;
    sky.terrainSunPosition = demo.terrainSunPosition;
    sky.cloudTime = demo.cloudTime;
    sky.terrainCloudShade = demo.terrainCloudShade;
    sky.skyColour1 = demo.skyColour1;
    sky.skyBlend = demo.skyBlend;
    sky.cloudShadows = demo.cloudShadows != 0;
    sky.shadowPassEveryFrame = demo.shadowPassEveryFrame != 0;

    if (updateSky(sky, T, dt) && demo.currentTerrain) demo.currentTerrain->computeShadows(sky.sunPosition);

    demo.sunAngle = sky.sunAngle;
    demo.sunPosition = sky.sunPosition;
    demo.terrainSunPosition = sky.terrainSunPosition;
    demo.cloudTime = sky.cloudTime;
    demo.lightIntensity = sky.lightIntensity;
    demo.terrainCloudShade = sky.terrainCloudShade;
    demo.skyColour1 = sky.skyColour1;
    demo.skyBlend = sky.skyBlend;
    demo.cloudShadows = sky.cloudShadows ? 1 : 0;
    demo.shadowPassEveryFrame = sky.shadowPassEveryFrame ? 1 : 0;
}

void drawTerrainPass(Demo& demo) {
    if (!demo.currentTerrain) return;
    TerrainTextures textures;
    textures.ground = demo.groundTexture;
    textures.bump = demo.bumpTexture;
    textures.noiseVolume = demo.noiseVolume;
    drawTerrain(landscapeFrame(demo), *demo.currentTerrain, demo.terrainProgram, textures);
}

void drawPylonPass(Demo& demo, const Frustum& frustum) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(demo.viewMatrix.data());
    PylonLine line;
    line.pylonCount = demo.pylonCount;
    line.fallingPylon = demo.fallingPylon;
    line.pylonMatrices = demo.pylonMatrices.data();
    line.boundCentre = demo.pylonBoundCentre;
    line.boundRadius = demo.pylonBoundRadius;
    line.paletteAnimated = demo.bonePaletteAnimated;
    line.paletteRest = demo.bonePaletteRest;
    line.parts = demo.pylonParts;
    line.otherPylonsVisible = demo.otherPylonsVisible != 0;
    drawPylons(landscapeFrame(demo), line, demo.pylonProgram, &frustum);
}

void drawSkyPass(Demo& demo) {
    SkyGeometry sky;
    sky.upperDome = demo.upperDome.data();
    sky.upperDomeCount = demo.upperDomeCount;
    sky.lowerDome = demo.lowerDome.data();
    sky.lowerDomeCount = demo.lowerDomeCount;
    sky.cloudLayer = demo.cloudLayer;
    sky.randomTexture = demo.randomTexture;
    sky.noiseVolume = demo.noiseVolume;
    sky.cloudShadows = demo.cloudShadows != 0;
    drawSky(landscapeFrame(demo), sky, SkyPrograms{&demo.skyProgram, &demo.lowerDomeProgram, &demo.cloudProgram});
}
