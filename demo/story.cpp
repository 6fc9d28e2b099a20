/*
 * Loads, steps and draws the cables, the lightning and the walking pylon, always working on fields
 * of the passed Demo. The timeline and frame functions gather pointers to those fields into small
 * structs (StrikeFields, PylonRig, PylonFrame) and hand them to the bolt, schedule and pylon code.
 * Every rope step runs inside an IdentityMatrices scope. makeCableSnapTable must run before
 * releaseCablesOnce and snapCables, which return early until the table is full; loadRopes needs
 * pylonMatrices, pylonCount and cableMounts set first.
 */
#include "demo/story.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo/demo.h"
#include "landscape/terrain.h"
#include "math/random.h"

namespace {

// 128 ropes of 128 points; the span loop fills anchor 10 * f + k, so its indices stay below
// kRopeCount only while pylonCount is at most 13.
constexpr int kPointsPerRope = 128;
constexpr int kRopeCount = 128;
constexpr float kSlack = 0.5f;
constexpr int kRelaxationPasses = 15;
// Loading lets the fresh cables fall into their sag (about 8 s of film time
// at 30 steps a second), so they hang at rest from the first frame on.
constexpr int kLoadSettleSteps = 240;
constexpr float kLoadSettleStep = 1.0f / 30.0f;

// Fixed seeds, so the first bolt and the snap table come out the same on every run.
constexpr std::uint32_t kLightningSeed = 12334;
constexpr std::uint32_t kSnapSeed = 2;

// The full-screen passes of the cable step need identity matrices.
class IdentityMatrices {
public:
    // Pushes and resets both matrix stacks, ending in modelview mode; the destructor pops both, so
    // the caller's matrices come back when the scope ends.
    IdentityMatrices() {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    ~IdentityMatrices() {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
};

// The writer holds ropes by reference and must not outlive it.
MaskTexelWriter maskWriter(RopeSimulation& ropes) {
    return [&ropes](int rope, int point, float r, float g, float b, float a) {
        ropes.setMaskTexel(rope, point, r, g, b, a);
    };
}

}  // namespace

void buildStoryPrograms(Demo& demo) {
    boltCoreProgram().buildNamed("bolt_core");
    demo.glow.program.buildNamed("glow");
}

void loadRopes(Demo& demo) {
    std::printf("init ropesim\n");
    // 1. Placeholders for the ropes no span needs.
    for (RopeAnchor& anchor : demo.ropeAnchors) {
        // A 200-unit line along x at height 50, so unused ropes still have sane ends.
        anchor.start = Vector3(-100.0f, 0.0f, 50.0f);
        anchor.end = Vector3(100.0f, 0.0f, 50.0f);
    }
    // 2. Ten cables per span, mount k of pylon f to mount k of pylon f + 1.
    for (int f = 0; f + 1 < demo.pylonCount; ++f) {
        for (int k = 0; k < 10; ++k) {
            // Both ends use the same mount k under neighbouring pylons' matrices; for example f =
            // 2, k = 4 fills anchor 24.
            demo.ropeAnchors[10 * f + k].start = transformPoint(demo.pylonMatrices[f], demo.cableMounts[k]);
            demo.ropeAnchors[10 * f + k].end = transformPoint(demo.pylonMatrices[f + 1], demo.cableMounts[k]);
        }
    }
    // 3.
    demo.ropes.setup(kPointsPerRope, kRopeCount, demo.ropeAnchors, kSlack, kRelaxationPasses);

    // Without a terrain the ropes are set up but left unsettled.
    if (!demo.currentTerrain) return;
    const Terrain& ground = *demo.currentTerrain;
    IdentityMatrices identity;
    for (int i = 0; i < kLoadSettleSteps; ++i) {
        // Only the last of the 240 steps passes true, the flag stepRopes passes on every frame.
        demo.ropes.step(kLoadSettleStep, ground.heightTexture, ground.worldSize, i + 1 == kLoadSettleSteps);
    }
}

void loadLightning(Demo& demo) {
    std::printf("init lightning\n");
    // 1.
    randomSeed(kLightningSeed);
    // 2. The values are BoltParameters' own defaults.
    demo.boltParameters = BoltParameters();
    // 3.
    demo.boltRoot.releaseChildren();
    growBolt(&demo.boltRoot, demo.boltParameters, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
    // 4.
    demo.strikeStart = Vector3(0.0f, -1000.0f, 9000.0f);
    // Two point sets from the same bolt and start, one per boltLights entry, differing only in the
    // first flag.
    samplePoints(false, &demo.boltRoot, demo.strikeStart, 500.0f, demo.boltLights[0], 5, 0.0f);
    samplePoints(true, &demo.boltRoot, demo.strikeStart, 500.0f, demo.boltLights[1], 5, 0.0f);
    // 5.
    demo.strikeLightCount = 0;
    demo.strikeActive = 0;
    // 6.
    makeTubeMesh(boltTubeMesh(), 2, 3);
    // 7.
    demo.glow.texture = makeGlowTexture();
}

void makeCableSnapTable(Demo& demo) {
    randomSeed(kSnapSeed);
    demo.snapDelay.assign(kSnapTableSize, 0.0f);
    demo.snapPoint.assign(kSnapTableSize, 0.0f);
    for (int k = 0; k < 10; ++k) {
        // The first ten points fall between 0.9 and 0.98, the others between 0.02 and 0.1, near
        // opposite ends of their cables; every delay is random01() scaled by 0.5.
        demo.snapDelay[k] = random01() * 0.5f;
        demo.snapPoint[k] = 1.0f + randomRange(-0.1f, -0.02f);
    }
    for (int k = 10; k < kSnapTableSize; ++k) {
        demo.snapDelay[k] = random01() * 0.5f;
        demo.snapPoint[k] = randomRange(0.02f, 0.1f);
    }
}

void releaseCablesOnce(Demo& demo) {
    // Skips until the table is built and after the first release; the flag keeps it to one call.
    if (demo.timeline.cablesReleased || demo.snapPoint.size() < kSnapTableSize) return;
    WalkingPylon::releaseCables(demo.snapPoint.data(), maskWriter(demo.ropes));
    demo.timeline.cablesReleased = 1;
}

void updateLightning(Demo& demo, float t, float T) {
    StrikeFields fields;
    fields.boltRoot = &demo.boltRoot;
    fields.parameters = &demo.boltParameters;
    fields.strikeStart = &demo.strikeStart;
    fields.boltLights = demo.boltLights;
    fields.strikeActive = &demo.strikeActive;
    fields.strikeLightCount = &demo.strikeLightCount;
    // The aimed strikes end on the falling pylon's foot.
    Vector3 target;
    // With fallingPylon out of range, target keeps its default value; otherwise it is the
    // translation column of that pylon's matrix.
    if (demo.fallingPylon < static_cast<int>(demo.pylonMatrices.size())) {
        const Matrix4& pylon = demo.pylonMatrices[static_cast<size_t>(demo.fallingPylon)];
        target = Vector3(pylon[12], pylon[13], pylon[14]);
    }
    demo.lightningSchedule.update(t, T, demo.cloudHeight, target, fields);
}

void snapCables(Demo& demo, float T) {
    if (demo.snapDelay.size() < kSnapTableSize) return;
    WalkingPylon::snapCables(T, demo.snapDelay.data(), demo.snapPoint.data(), maskWriter(demo.ropes));
}

void stepRopes(Demo& demo, float dt) {
    if (!demo.currentTerrain) return;
    const Terrain& ground = *demo.currentTerrain;
    IdentityMatrices identity;
    // The step is capped at 0.1 s: a 0.25 s frame still steps only 0.1.
    demo.ropes.step(std::min(dt, 0.1f), ground.heightTexture, ground.worldSize, true);
}

void animatePylon(Demo& demo, float t, float T, float dt) {
    // bones[3] is the last of the four bones copied below, so its check stands for the rig being
    // built.
    if (!demo.currentTerrain || demo.pylonMatrices.empty() || !demo.bones[3]) return;
    PylonRig rig;
    rig.pylonMatrices = demo.pylonMatrices.data();
    rig.pylonCount = demo.pylonCount;
    rig.fallingPylon = demo.fallingPylon;
    rig.cableMounts = demo.cableMounts;
    rig.boneRoot = &demo.boneRoot;
    for (int i = 0; i < 4; ++i) rig.bones[i] = demo.bones[i];
    rig.fallingPylonBase = &demo.fallingPylonBase;
    rig.bonePaletteAnimated = demo.bonePaletteAnimated;
    rig.bonePaletteRest = demo.bonePaletteRest;

    const Terrain& ground = *demo.currentTerrain;
    PylonFrame frame;
    frame.sunPosition = demo.sunPosition;
    frame.groundHeight = [&ground](float x, float y) { return ground.heightAt(x, y); };
    frame.ropeAnchors = demo.ropes.anchors.data();
    // Lets the pylon animation take extra settling steps without the read-back flag, each in its
    // own identity scope.
    frame.settleStep = [&demo, &ground](float step) {
        IdentityMatrices identity;
        demo.ropes.step(step, ground.heightTexture, ground.worldSize, false);
    };
    frame.ropesVisible = &demo.ropesVisible;
    frame.pylonShadows = &demo.pylonShadows;
    demo.walkingPylon.animate(t, T, dt, rig, frame);
}

void drawCables(Demo& demo) {
    // 9.
    glMatrixMode(GL_MODELVIEW);
    // Modelview, then projection, then back to modelview, the mode the rope drawing starts in.
    glLoadMatrixf((demo.viewMatrix * demo.worldMatrix).data());
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(demo.projectionMatrix.data());
    glMatrixMode(GL_MODELVIEW);
    // 10.
    if (!demo.ropesVisible) return;
    if (demo.brokenSpanOnly) {
        // The range 60 to 70 covers the anchors loadRopes numbers for span f = 6; otherwise every
        // span from 0 to (pylonCount - 1) * 10.
        demo.ropes.draw(60, 70, demo.lightIntensity);
    } else {
        demo.ropes.draw(0, (demo.pylonCount - 1) * 10, demo.lightIntensity);
    }
}

void drawLightning(Demo& demo) {
    // 11.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(demo.projectionMatrix.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf((demo.viewMatrix * demo.worldMatrix).data());
    // 12. Bolts keep about the same width on screen at any distance.
    const float d = std::hypot(demo.strikeStart.x - demo.cameraPosition.x, demo.strikeStart.y - demo.cameraPosition.y);
    if (!demo.strikeActive) return;
    drawBoltCores(&demo.boltRoot, demo.strikeStart, 0.0022f * d);
    drawBoltGlow(demo.viewMatrix, &demo.boltRoot, demo.strikeStart, 800.0f, demo.glow, 0.4f, 20.0f);
}
