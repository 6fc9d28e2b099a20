/*
 * Builds the pylon line stage by stage and drives the walking pylon each frame. The pylonModel
 * stage makes the parts, skeleton and bounds. The pylonLine stage places ten pylons on the first
 * landscape's ground, so it must follow the landscapes stage. advance animates only once a terrain
 * is shown, the placements exist and the skeleton is built. In a frame, askOcclusion comes before
 * draw, which reads its answers.
 */
#include "demo/pylonScene.h"

#include "demo/cueSheet.h"
#include "demo/landscapeScene.h"
#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "render/pylonModel.h"
#include "scene/pylonOcclusion.h"

void PylonScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    switch (stage) {
        case LoadStage::pylonModel: {
            buildPylonModel(line.pylonParts);
            buildPylonSkeleton(walkingPylon.boneRoot, walkingPylon.bones);
            // The sphere packs its centre in xyz and its radius in w.
            const Vector4 sphere = pylonBoundingSphere(line.pylonParts);
            line.pylonBoundCentre = sphere.xyz();
            line.pylonBoundRadius = sphere.w;
            pylonPartBoxes(line.pylonParts, line.partBoxes);
            break;
        }
        case LoadStage::pylonLine: {
            // Ten pylons evenly along the line, on the first landscape.
            line.pylonCount = 10;
            line.fallingPylon = 7;
            const Vector3 base(-12471.0f, 12094.0f, 0.0f);
            lineStart = base + Vector3(0.0f, -20000.0f, 0.0f);
            lineEnd = base + Vector3(0.0f, 7000.0f, 0.0f);
            // Each pylon starts from an identity matrix and only its translation column is filled
            // in below.
            line.pylonMatrices.assign(static_cast<std::size_t>(line.pylonCount), Matrix4());
            for (int i = 0; i < line.pylonCount; ++i) {
                // lineStart is 20000 below base in y and lineEnd 7000 above, so nine gaps of 27000
                // / 9 = 3000 each; pylon 0 stands on lineStart and pylon 9 on lineEnd.
                const Vector3 p = lineStart + (lineEnd - lineStart) * (static_cast<float>(i) / 9.0f);
                line.pylonMatrices[i][12] = p.x;
                line.pylonMatrices[i][13] = p.y;
                // Each foot sits at the first landscape's ground height under it.
                line.pylonMatrices[i][14] = landscape_.terrains[0].heightAt(p.x, p.y);
            }
            // Ten mounts in mirrored pairs, one on each side of x = 0.
            const Vector3 mounts[10] = {{-40, 0, 160}, {40, 0, 160},  {-60, 0, 160}, {60, 0, 160},  {-60, 0, 130},
                                        {60, 0, 130},  {-80, 0, 130}, {80, 0, 130},  {-40, 0, 190}, {40, 0, 190}};
            for (int k = 0; k < 10; ++k) line.cableMounts[k] = mounts[k];
            break;
        }
        case LoadStage::programs:
            pylonProgram.buildNamed("pylon");
            pylonRestProgram.build(shaderText("pylonRest.vert"), shaderText("pylon.frag"));
            shadowDepthProgram.buildNamed("shadowDepth");
            break;
        case LoadStage::timeline:
            line.otherPylonsVisible = true;
            break;
        default:
            break;
    }
}

Vector3 PylonScene::fallingPylonBasePoint() const {
    // Before the pylonLine stage there are no placements, and the origin is returned.
    if (line.fallingPylon >= static_cast<int>(line.pylonMatrices.size())) return Vector3();
    const Matrix4& pylon = line.pylonMatrices[static_cast<std::size_t>(line.fallingPylon)];
    return Vector3(pylon[12], pylon[13], pylon[14]);
}

void PylonScene::advance(const FrameClock& clock) {
    // Only the timeline stage sets this back to true.
    if (clock.T >= cueTime(Cue::finalScene)) line.otherPylonsVisible = false;
    const Terrain* shown = landscape_.shownTerrain();
    // bones[3] stays null until the pylonModel stage has built the skeleton.
    if (!shown || line.pylonMatrices.empty() || !walkingPylon.bones[3]) return;

    const Terrain& ground = *shown;
    PylonFrame frame;
    frame.sunPosition = landscape_.sky.sunPosition;
    frame.groundHeight = [&ground](float x, float y) { return ground.heightAt(x, y); };
    walkingPylon.animate(clock.t, clock.T, line, frame);
}

void PylonScene::askOcclusion(const FrameView& view) {
    ScopedPass boxes(occlusionPassState);
    occlusion_.ask(view, line);
}

void PylonScene::draw(const FrameView& view) {
    // The parts found shown are fetched before the pass state changes.
    const std::uint16_t* shown = occlusion_.partsShown(line.pylonCount);
    ScopedPass pass;
    // Drawn after the sky: the projection is loaded here too.
    loadMatrices(view.projectionMatrix, view.viewMatrix);
    drawPylons(view, line, pylonProgram, &view.frustum, &pylonRestProgram, shown);
}

int PylonScene::castShadows(const ShadowView& shadow) {
    // The still shadow layer receives no pylon depth; 0 is returned when nothing is drawn.
    if (!walkingPylon.pylonShadows() || line.pylonMatrices.empty() || shadow.layer == ShadowLayer::still) return 0;
    return drawPylonShadowDepth(shadow, line, shadowDepthProgram, shadowInside_);
}
