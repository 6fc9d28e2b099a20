#include "demo/landscapeScene.h"

#include "demo/cueSheet.h"
#include "demo/skySchedule.h"
#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "landscape/cloudNoise.h"
#include "landscape/landscapeTextures.h"
#include "math/random.h"

namespace {

// The cloud layer: a near square of twice `nearExtent` at the cloud height,
// with texture coordinates 0..1 over it, and a ring around it out to
// `extent`. The finest octave of the clouds fades out before the ring.
void buildCloudLayer(SkyGeometry& geometry, float height, float nearExtent, float extent) {
    geometry.cloudLayerExtent = nearExtent;
    geometry.cloudRingExtent = extent;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        CloudVertex& v = geometry.cloudLayer[k];
        v.position = {corners[k][0] * nearExtent, corners[k][1] * nearExtent, height};
        v.normal = {0, 0, 1};
        v.tangent = {1, 0, 0};
        v.bitangent = {0, 1, 0};
        v.texCoord = {corners[k][0] > 0 ? 1.0f : 0.0f, corners[k][1] > 0 ? 1.0f : 0.0f, 0.0f};
    }
    // Around the square, closing where it starts.
    const float around[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int k = 0; k < 5; ++k) {
        geometry.cloudRing[2 * k] = {around[k][0] * nearExtent, around[k][1] * nearExtent, height};
        geometry.cloudRing[2 * k + 1] = {around[k][0] * extent, around[k][1] * extent, height};
    }
}

}  // namespace

void LandscapeScene::buildAhead() {
    if (ahead.started()) return;
    // Each job notes where the sequence stands after it, for the loader's
    // thread to go on from there.
    const auto job = [this](AheadJob which, auto&& build) {
        return [this, which, build] {
            build();
            randomStateAfter[which] = randomState();
        };
    };
    ahead.start({
        // Each landscape's noise reseeds the generator itself.
        job(firstGrid, [this] { terrains[0].buildGrid(256, 40000.0f, 144000.0f, 2348, 10.0); }),
        job(secondGrid, [this] { terrains[1].buildGrid(256, 40000.0f, 10400.0f, 8142, 4.0); }),
        // The ground's noise reseeds, the volume goes on from there, the
        // ground normals reseed, the random texture goes on from them.
        job(groundTexels, [this] { aheadGround = ::groundTexels(); }),
        job(volumeTexels, [this] { aheadVolume = noiseVolumeTexels(); }),
        job(bumpTexels, [this] { aheadBump = ::bumpTexels(); }),
        job(randomTexels, [this] { aheadRandom = ::randomTexels(); }),
    });
}

void LandscapeScene::waitFor(AheadJob job) {
    buildAhead();
    ahead.waitFor(job);
    randomSeed(randomStateAfter[job]);
}

void LandscapeScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    switch (stage) {
        case LoadStage::start:
            sky.sunAngle = 1.5f;
            sky.sunPosition = sunPositionForAngle(sky.sunAngle);
            buildAhead();
            break;
        case LoadStage::landscapes:
            // Both landscapes with their shadow masks for the first sun.
            waitFor(firstGrid);
            terrains[0].upload();
            terrains[0].computeShadows(sky.sunPosition);
            waitFor(secondGrid);
            terrains[1].upload();
            terrains[1].computeShadows(sky.sunPosition);
            currentTerrain = &terrains[0];
            break;
        case LoadStage::pylonLine:
            // The texture builders draw from (and reseed) the shared
            // generator, so their order is fixed.
            waitFor(groundTexels);
            textures.groundTexture = makeGroundTexture(aheadGround);
            std::vector<std::uint8_t>().swap(aheadGround);
            sky.cloudHeight = 6000.0f;
            // The finest octave fades out 40000 from the eye, the slices
            // completely at 240000.
            buildCloudLayer(skyGeometry, sky.cloudHeight, 40000.0f, 240000.0f);
            waitFor(volumeTexels);
            skyGeometry.noiseVolume = textures.noiseVolume = makeNoiseVolume(aheadVolume);
            makeCloudPlanes(aheadVolume, 512, 8, skyGeometry.cloudPlanes);
            std::vector<std::uint8_t>().swap(aheadVolume);
            waitFor(bumpTexels);
            textures.bumpTexture = makeBumpTexture(aheadBump);
            std::vector<std::uint8_t>().swap(aheadBump);
            break;
        case LoadStage::sky:
            waitFor(randomTexels);
            skyGeometry.randomTexture = makeRandomTexture(aheadRandom);
            std::vector<float>().swap(aheadRandom);
            skyGeometry.domeTriangles = buildGeodesicSphere(500000.0f, 3);
            skyGeometry.upperDome = selectTrianglesAbove(skyGeometry.domeTriangles, 50000.0f);
            skyGeometry.lowerDome = selectTrianglesAbove(skyGeometry.domeTriangles, -20000.0f);
            sortByLowestCorner(skyGeometry.lowerDome);
            break;
        case LoadStage::programs:
            terrainProgram.buildNamed("terrain");
            terrainCalmProgram.build(shaderText("terrain.vert"), shaderText("terrainCalm.frag"));
            skyProgram.buildNamed("sky");
            cloudProgram.buildNamed("cloud");
            cloudFarProgram.build(shaderText("cloud.vert"), shaderText("cloudFar.frag"));
            cloudCompositeProgram.buildNamed("cloudComposite");
            clouds.composite = &cloudCompositeProgram;
            lowerDomeProgram.buildNamed("lowerDome");
            terrainReflectionProgram.buildNamed("terrainReflection");
            break;
        case LoadStage::timeline:
            sky.terrainCloudShade = 0.0f;
            sky.cloudTime = 0.0f;
            sky.cloudShadows = false;
            sky.shadowPassEveryFrame = false;
            sky.skyColour1 = Vector4(0.9f, 0.7f, 0.5f, 1.0f);
            sky.skyColour2 = Vector4(0.5f, 0.7f, 1.0f, 1.0f);
            sky.skyBlend = 1.0f;
            break;
        default:
            break;
    }
}

void LandscapeScene::advance(const FrameClock& clock) {
    sky.cloudTime += clock.dt;
    if (clock.T >= cueTime(Cue::finalScene)) currentTerrain = &terrains[1];
    if (updateSky(sky, clock.T, clock.dt) && currentTerrain) currentTerrain->computeShadows(sky.sunPosition);
}

void LandscapeScene::draw(const FrameView& view) {
    if (!currentTerrain) return;
    ScopedPass pass(terrainPassState);
    // Without a lit strike the lights' loop would only add nothing, per pixel.
    const bool calm = view.strikeLightCount <= 0;
    drawTerrain(view, sky, *currentTerrain, calm ? terrainCalmProgram : terrainProgram, textures);
}

void LandscapeScene::drawSky(const FrameView& view) {
    ScopedPass pass(defaultPassState.withoutDepthWrite(), 3);
    ::drawSky(view, sky, skyGeometry, SkyPrograms{&skyProgram, &lowerDomeProgram, &cloudProgram, &cloudFarProgram},
              false, &clouds);
}

void LandscapeScene::drawClouds(const FrameView& view) {
    ScopedPass pass(defaultPassState.withoutDepthWrite(), 3);
    drawCloudTarget(view, sky, skyGeometry,
                    SkyPrograms{&skyProgram, &lowerDomeProgram, &cloudProgram, &cloudFarProgram}, clouds);
}

void LandscapeScene::warmUp(const FrameView& view) {
    const SkyState kept = sky;
    sky.cloudShadows = true;
    drawSky(view);
    sky = kept;
    if (view.boltLightsBottom) {
        FrameView strike = view;
        strike.strikeLightCount = 5;
        draw(strike);
    }
}

void LandscapeScene::drawReflection(const FrameView& view) {
    if (!currentTerrain) return;
    {
        ScopedPass pass(terrainPassState);
        drawTerrain(view, sky, *currentTerrain, terrainReflectionProgram, textures);
    }
    ScopedPass pass(defaultPassState.withoutDepthWrite(), 1);
    SkyState clear = sky;
    clear.cloudShadows = false;
    ::drawSky(view, clear, skyGeometry, SkyPrograms{&skyProgram, &lowerDomeProgram, &cloudProgram, &cloudFarProgram},
              true);
}
