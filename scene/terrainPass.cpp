// The landscape pass.

#include <algorithm>
#include <cmath>
#include <utility>

#include "gl/passState.h"
#include "landscape/terrain.h"
#include "render/mesh.h"
#include "scene/landscapePasses.h"

namespace {

// Outside when the sphere lies wholly behind one of the first `planes` planes.
bool sphereOutside(const Frustum& frustum, int planes, const Vector3& centre, float radius) {
    // A negative distance means the centre lies behind the plane; the sphere is culled only once
    // it is beyond by more than its radius, so spheres cutting a plane are kept.
    for (int i = 0; i < planes && i < frustum.planeCount(); ++i) {
        if (frustum.plane(i).distance(centre) < -radius) return true;
    }
    return false;
}

// Inside when the sphere lies wholly in front of the first `planes` planes
// by `margin`.
bool sphereInside(const Frustum& frustum, int planes, const Vector3& centre, float radius, float margin) {
    for (int i = 0; i < planes && i < frustum.planeCount(); ++i) {
        // Any plane the sphere reaches, or comes nearer to than `margin`, makes it not inside.
        if (frustum.plane(i).distance(centre) < radius + margin) return false;
    }
    return true;
}

}  // namespace

// Returns one (index count, first index) pair per kept block, nearest first. A block is dropped
// when it is outside the first six planes of `frustum`, outside the first four of `sides`, or
// wholly inside the first four of `within` by `withinMargin`; a null `sides` or `within` skips
// that test.
std::vector<std::uint32_t> visibleTerrainRuns(const Terrain& terrain, const Matrix4& world, const Frustum& frustum,
                                              const Vector3& eye, const Frustum* sides, const Frustum* within,
                                              float withinMargin, float detailScale) {
    // Heights are scaled as the world's z axis scales them.
    const float heightScale = Vector3(world[8], world[9], world[10]).length();
    std::vector<std::pair<float, const TerrainBlock*>> kept;
    kept.reserve(terrain.blocks.size());
    for (const TerrainBlock& block : terrain.blocks) {
        const Vector3 centre = transformPoint(world, block.centre);
        if (sphereOutside(frustum, 6, centre, block.radius)) continue;
        if (sides && sphereOutside(*sides, 4, centre, block.radius)) continue;
        if (within && sphereInside(*within, 4, centre, block.radius, withinMargin)) continue;
        // Squared distance is enough for ordering; the square root is taken only once a block is
        // kept.
        kept.emplace_back((centre - eye).lengthSquared(), &block);
    }
    // Nearest first: the depth test then turns away most hidden pixels of
    // the blocks behind before their fragments are shaded.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> runs;
    runs.reserve(2 * kept.size());
    for (const auto& k : kept) {
        const TerrainBlock& block = *k.second;
        // The coarsest level whose worst miss, seen from no nearer than the
        // block's sphere allows, stays under the tolerance.
        const float nearest = std::sqrt(k.first) - block.radius;
        // Starts at full detail, then tries coarse levels in stored order and stops at the first
        // one that fails. For example, an error of 0.5 with heightScale 2 and detailScale 1 gives
        // 1, so that level is taken only when kTerrainCoarsePixels * nearest exceeds 1. An eye
        // inside the sphere (nearest <= 0) or a non-positive detailScale keeps full detail.
        std::uint32_t count = block.indexCount, first = block.firstIndex;
        for (const TerrainBlock::Coarse& coarse : block.coarse) {
            if (coarse.indexCount == 0 || detailScale <= 0.0f || nearest <= 0.0f ||
                coarse.error * heightScale * detailScale >= kTerrainCoarsePixels * nearest)
                break;
            count = coarse.indexCount;
            first = coarse.firstIndex;
        }
        runs.push_back(count);
        runs.push_back(first);
    }
    return runs;
}

void drawTerrainRuns(const Terrain& terrain, const std::vector<std::uint32_t>& runs, int parts) {
    // Without blocks or their buffers, the whole grid is drawn from the plain buffers and `runs`
    // is ignored.
    if (terrain.blocks.empty() || terrain.blockIndexBuffer == 0 || terrain.blockVertexBuffer == 0) {
        drawTerrainGrid(static_cast<int>(terrain.gridSize), terrain.vertexBuffer, terrain.indexBuffer);
        return;
    }
    const int count = static_cast<int>(runs.size() / 2);
    std::uint64_t total = 0;
    for (int k = 0; k < count; ++k) total += runs[2 * k];
    // Zero or negative `parts` draws everything as one group.
    parts = std::max(parts, 1);
    // Group `part` ends with the first run that brings the indices sent to
    // part / parts of the total.
    int first = 0, part = 1;
    std::uint64_t sent = 0;
    for (int k = 0; k < count; ++k) {
        sent += runs[2 * k];
        // The 64-bit products keep count * parts from overflowing. For example, with counts 10,
        // 10, 10, 10 and parts 2 (total 40), the first group closes at k = 1 (sent 20, 40 >= 40)
        // and the second takes runs 2 and 3.
        if (k + 1 < count && sent * static_cast<std::uint64_t>(parts) < total * static_cast<std::uint64_t>(part))
            continue;
        drawTerrainRuns(terrain.blockVertexBuffer, terrain.blockIndexBuffer, runs.data() + 2 * first, k + 1 - first);
        first = k + 1;
        // A flush separates groups, but none follows the last one.
        if (k + 1 < count) glFlush();
        // This steps past every threshold already crossed, so a single large run cannot leave
        // empty groups behind it.
        while (part < parts && sent * static_cast<std::uint64_t>(parts) >= total * static_cast<std::uint64_t>(part))
            ++part;
    }
}

int terrainDrawParts(const std::vector<std::uint32_t>& runs) {
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < runs.size(); k += 2) total += runs[k];
    // Zero indices still give one part; the count never exceeds kTerrainDrawParts.
    return static_cast<int>(std::clamp<std::uint64_t>(total / kTerrainPartIndices, 1, kTerrainDrawParts));
}

// Always returns 1, whatever was culled.
int drawTerrain(const FrameView& frame, const SkyState& sky, const Terrain& terrain, ShaderProgram& program,
                const TerrainTextures& textures) {
    const Matrix4 modelview = frame.viewMatrix * frame.worldMatrix;
    loadMatrices(frame.projectionMatrix, modelview);

    program.bind();
    program.setUniform3fv("E", 1, frame.cameraPosition.data());
    program.setUniform3fv("SP", 1, sky.terrainSunPosition.data());
    program.setUniformMatrix4("W", false, frame.worldMatrix.data());
    program.setUniform1f("S", frame.lightIntensity);
    program.setUniform3f("sk", frame.cameraPosition.x, frame.cameraPosition.y, frame.time);
    program.setUniform2f("s", 512.0f, 8.0f);
    program.setUniform1f("I", 0.001953125f);
    program.setUniform1f("ph", sky.cloudHeight);
    program.bindTexture("t1", GL_TEXTURE_2D, textures.groundTexture);
    program.bindTexture("bump", GL_TEXTURE_2D, textures.bumpTexture);
    program.bindTexture("sm", GL_TEXTURE_2D, terrain.shadowTexture);
    program.bindTexture("N", GL_TEXTURE_3D, textures.noiseVolume);
    program.bindTexture("dm", GL_TEXTURE_2D, textures.shadowDepth);
    program.setUniform1f("cs", sky.terrainCloudShade);
    // The five light positions are sent only when the pointer is set; `n` is sent regardless.
    if (frame.boltLightsBottom) program.setUniform3fv("ls", 5, frame.boltLightsBottom[0].data());
    program.setUniform1i("n", frame.strikeLightCount);
    program.setUniform1f("Is", sky.skyBlend);

    const std::vector<std::uint32_t> runs = visibleTerrainRuns(
        terrain, frame.worldMatrix, frame.frustum, frame.cameraPosition, nullptr, nullptr, 0.0f, frame.detailScale);
    drawTerrainRuns(terrain, runs, terrainDrawParts(runs));
    program.unbind();
    // Releases the five units bound above, from "t1" to "dm".
    releaseTextureUnits(5);
    return 1;
}
