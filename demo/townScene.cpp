#include "demo/townScene.h"

#include <algorithm>
#include <cstdio>

#include "demo/cueSheet.h"
#include "demo/landscapeScene.h"
#include "demo/lightningScene.h"
#include "gl/extensions.h"
#include "gl/glObjects.h"
#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "render/mesh.h"
#include "scene/pylonOcclusion.h"

void TownScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    if (stage == LoadStage::programs) {
        buildingProgram.buildNamed("building");
        streetProgram.buildNamed("street");
        glowBatchProgram.build(shaderText("glowBatch.vert"), shaderText("glow.frag"));
    } else if (stage == LoadStage::town) {
        std::printf("init town\n");
        build();
    }
}

void TownScene::build() {
    generateTown(layout);
    drawing.townMatrix = Matrix4::translation(Vector3(originX, originY, 0.0f));
    drawing.blockSize = layout.blockSize;
    drawing.buildingProgram = &buildingProgram;
    drawing.streetProgram = &streetProgram;
    if (glowBatchProgram.program) drawing.glowBatchProgram = &glowBatchProgram;
    drawing.glowBuffer = &glowBuffer_;
    drawing.roadRoot = layout.roadRoot.get();
    drawing.buildings = &layout.generator.buildings;

    const Terrain& ground = landscape_.terrains[0];
    // Every building stands on the lowest ground under its corners.
    for (Building& b : layout.generator.buildings) {
        float h = ground.heightAt(b.footprint[0].start.x + originX, b.footprint[0].start.y + originY);
        for (int e = 1; e < 4; ++e) {
            h = std::min(h, ground.heightAt(b.footprint[e].start.x + originX, b.footprint[e].start.y + originY));
        }
        for (LitTexturedVertex& v : b.vertices) v.position.z += h;
        b.centre.z += h;
        // The building's own mesh, for passes that draw buildings one by one.
        b.vertexBuffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, b.vertices));
    }

    drawing.buildingChunks = townChunks(layout.generator.buildings, 32);
    std::vector<MultiSetVertex> merged;
    std::vector<std::uint32_t> mergedIndices;
    mergeBuildingMeshes(layout.generator.buildings, merged, mergedIndices);
    drawing.buildingVertexCount = static_cast<int>(merged.size());
    drawing.buildingIndexCount = static_cast<int>(mergedIndices.size());
    uploadBufferPair(merged.data(), drawing.buildingVertexCount, sizeof(MultiSetVertex), mergedIndices.data(),
                     drawing.buildingIndexCount, &drawing.buildingVertexBuffer, &drawing.buildingIndexBuffer);
    for (Building& b : layout.generator.buildings) {
        std::vector<LitTexturedVertex>().swap(b.vertices);
        std::vector<std::uint32_t>().swap(b.indices);
    }

    // Streets a little above the ground, so the terrain's own triangles do
    // not cut through them.
    for (LitTexturedVertex& v : layout.streetVertices) {
        v.position.z += ground.heightAt(v.position.x + originX, v.position.y + originY) + 8.0f;
    }
    drawing.streetVertexCount = static_cast<int>(layout.streetVertices.size());
    drawing.streetIndexCount = static_cast<int>(layout.streetIndices.size());
    uploadBufferPair(layout.streetVertices.data(), drawing.streetVertexCount, sizeof(LitTexturedVertex),
                     layout.streetIndices.data(), drawing.streetIndexCount, &drawing.streetVertexBuffer,
                     &drawing.streetIndexBuffer);
    std::vector<LitTexturedVertex>().swap(layout.streetVertices);
    std::vector<std::uint32_t>().swap(layout.streetIndices);
    // The working lists of the generator are not needed any more.
    layout.generator.segments = SegmentList();

    fitRoadsToTerrain(layout.roadRoot.get(), ground, drawing.townMatrix);
    townTime = 0.0f;
}

void TownScene::advance(const FrameClock& clock) {
    const float T = clock.T;
    if (T >= cueTime(Cue::finalScene)) townVisible = false;
    if (T > cueTime(Cue::townNight)) townDaylight = false;
    // The circle of burning lights shrinks towards the fade centre (the
    // outermost go out first), stops for a while, and shrinks on.
    if (T >= cueTime(Cue::townLightsFail)) {
        townTime =
            std::min(T - cueTime(Cue::townLightsFail), cueTime(Cue::townLightsPause) - cueTime(Cue::townLightsFail));
    }
    if (T >= cueTime(Cue::townLightsResume)) {
        townTime = T + (cueTime(Cue::townLightsPause) - cueTime(Cue::townLightsFail)) - cueTime(Cue::townLightsResume);
    }
}

// Within this distance of the camera (from the nearest chunk's sphere) the
// town is large on screen and hides much of the ground behind it; farther
// off, a ridge or the forest often hides the town instead.
constexpr float kTownNearCamera = 4000.0f;

bool TownScene::nearCamera(const FrameView& view) const {
    for (const TownChunk& chunk : drawing.buildingChunks) {
        const Vector3 centre = transformPoint(drawing.townMatrix, chunk.centre);
        if ((centre - view.cameraPosition).length() - chunk.radius < kTownNearCamera) return true;
    }
    return drawing.buildingChunks.empty();
}

void TownScene::draw(const FrameView& view) {
    drawnEarly_ = false;
    if (!townVisible || !townDaylight || !drawing.buildingProgram || !nearCamera(view)) return;
    drawSolids(view);
    drawnEarly_ = true;
}

void TownScene::askOcclusion(const FrameView& view) {
    if (!townVisible || !townDaylight || drawnEarly_ || !drawing.buildingProgram) return;
    ScopedPass boxes(occlusionPassState);
    occlusion_.ask(view, drawing);
}

void TownScene::drawLate(const FrameView& view) {
    if (!townVisible || !townDaylight || drawnEarly_ || !drawing.buildingProgram) return;
    drawSolids(view, occlusion_.chunksShown(drawing.buildingChunks.size()));
}

void TownScene::drawAtNight(const FrameView& view) {
    if (!townVisible || townDaylight || !drawing.buildingProgram) return;
    drawSolids(view);
    ScopedPass pass(defaultPassState, 1);  // the glow texture
    loadProjection(view.projectionMatrix);
    trianglesDrawn += renderTownLights(drawing, view, townTime, lightning_.glow);
}

void TownScene::drawSolids(const FrameView& view, const unsigned char* shown) {
    ScopedPass pass(defaultPassState, 1);  // the random texture
    loadProjection(view.projectionMatrix);
    trianglesDrawn =
        renderTownSolids(drawing, view, townTime, townDaylight, landscape_.skyGeometry.randomTexture, shown);
}

void TownScene::stillShadowCasters(std::vector<Vector4>& spheres) const {
    if (!townVisible || drawing.buildingIndexCount <= 0) return;
    for (const TownChunk& chunk : drawing.buildingChunks) {
        spheres.emplace_back(transformPoint(drawing.townMatrix, chunk.centre), chunk.radius);
    }
}

int TownScene::castShadows(const ShadowView& shadow) {
    if (!townVisible || !shadow.drawTown || drawing.buildingIndexCount <= 0) return 0;
    if (shadow.layer == ShadowLayer::moving) return 0;
    ShadowArea area;
    // The still map takes every building at once.
    const std::vector<std::uint32_t> runs =
        shadow.layer == ShadowLayer::still
            ? std::vector<std::uint32_t>{static_cast<std::uint32_t>(drawing.buildingIndexCount), 0u}
            : shadowCasterRuns(drawing, shadow, shadowInside_, &area);
    if (runs.empty()) return 0;
    loadMatrices(shadow.projection, shadow.view * drawing.townMatrix);
    // Depth alone: positions straight from the building buffer, no program.
    // Only the faces turned away from the sun: the buildings are closed
    // boxes, so their far sides give the same outline and only the landscape
    // receives (nothing lies inside a building to see the difference).
    glUseProgramObjectARB(0);
    const ScopedCulling awayFromTheSun(GL_FRONT);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, drawing.buildingVertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(MultiSetVertex), nullptr);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, drawing.buildingIndexBuffer);
    for (std::size_t k = 0; k + 1 < runs.size(); k += 2) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(runs[k]), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(4u * runs[k + 1])));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    // The town counts as one object, around all the chunks it drew.
    if (shadow.area) shadow.area->addObject(area);
    return 1;
}
