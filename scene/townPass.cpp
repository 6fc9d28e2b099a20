#include "scene/townPass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "gl/glObjects.h"
#include "gl/passState.h"
#include "render/lightning.h"
#include "render/mesh.h"
#include "scene/pylonOcclusion.h"

namespace {

// Street lights place one glow sprite per lamp through the glow program;
// a lamp whose sprite lies wholly outside the frustum is not drawn.
class GlowSpriteSink : public StreetLightSink {
public:
    // `frustum` is in the town's own coordinates; the sprites reach `size`
    // along the camera's right and up axes.
    GlowSpriteSink(ShaderProgram& program, const Frustum& frustum, float size)
        : program_(program), frustum_(frustum), radius_(1.4143f * size + 1.0f) {}
    void light(const Vector3& position) override {
        if (frustum_.testSphere(Vector4(position, radius_)) == kSphereOutside) return;
        program_.setUniform3fv("p", 1, &position.x);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

private:
    ShaderProgram& program_;
    const Frustum& frustum_;
    float radius_;
};

// The building glows are faint (the colour scale is 0.05 against a texture
// that peaks at 0.17): where the filtered texture holds less than 10 / 255 a
// glow adds less than half a step of the 8-bit picture, which is nothing.
// Every texel of 10 or more lies within a radius of 0.676 of the sprite, so
// outside 0.676 + 1.5 texels (0.698) the filter reads only texels that add
// nothing. The buildings' glows are drawn as a hexagon around a circle of
// radius 0.705 instead of the whole square: 43 % of its pixels. A hexagon
// takes fewer pixels through the rasterizer than an octagon or a finer
// polygon around the same circle: each further triangle costs the blocks of
// pixels along its edges again.
constexpr int kGlowPolygonVertices = 6;

std::array<QuadVertex, kGlowPolygonVertices> glowPolygon() {
    const float corner = kGlowPolygonInnerRadius / std::cos(3.14159265f / kGlowPolygonVertices);
    std::array<QuadVertex, kGlowPolygonVertices> polygon{};
    for (int k = 0; k < kGlowPolygonVertices; ++k) {
        const float angle = 3.14159265f / kGlowPolygonVertices + k * 2.0f * 3.14159265f / kGlowPolygonVertices;
        const float x = corner * std::cos(angle), y = corner * std::sin(angle);
        polygon[k].position = {x, y, 0.0f};
        polygon[k].u = 0.5f * x + 0.5f;
        polygon[k].v = 0.5f * y + 0.5f;
    }
    return polygon;
}

const std::array<QuadVertex, kGlowPolygonVertices> kGlowPolygon = glowPolygon();

bool buildingLightBurns(const Building& b, double originX, double originY, float townTime) {
    const double d = std::hypot(static_cast<double>(b.centre.x) + originX - kTownFadeCentreX,
                                static_cast<double>(b.centre.y) + originY - kTownFadeCentreY);
    return townLightBurns(d, townTime);
}

// A vertex of the batched building glows: the sprite's centre, the texture
// coordinate and the corner's offsets along the camera's axes.
struct GlowBatchVertex {
    Vector3 centre;
    float u, v;
    float right, up;
};

// The glows of the lit buildings as one list of triangles: the fans of the
// polygon cut into their triangles, in the order a fan draws them, each
// corner placed as the single-sprite program places it. Returns 2 per glow.
int appendBuildingGlows(const TownDrawing& town, float townTime, std::vector<GlowBatchVertex>& vertices) {
    const double originX = town.townMatrix[12], originY = town.townMatrix[13];
    vertices.reserve(town.buildings->size() * 3 * (kGlowPolygonVertices - 2));
    int count = 0;
    for (const Building& b : *town.buildings) {
        if (!buildingLightBurns(b, originX, originY, townTime)) continue;
        const float size[2] = {5.0f * b.size, 5.0f * b.heightCopy};
        const auto corner = [&](int k) {
            const QuadVertex& q = kGlowPolygon[static_cast<std::size_t>(k)];
            vertices.push_back({b.centre, q.u, q.v, q.position.x * size[0], q.position.y * size[1]});
        };
        for (int k = 1; k + 1 < kGlowPolygonVertices; ++k) {
            corner(0);
            corner(k);
            corner(k + 1);
        }
        count += 2;
    }
    return count;
}

// Draws `count` batched glow vertices, from `buffer` when it is not 0, else
// from `vertices`, with colour scale `colour`.
void drawGlowTriangles(ShaderProgram& program, const float colour[4], const float cameraAxes[6], GLuint texture,
                       GLuint buffer, const GlowBatchVertex* vertices, GLsizei count) {
    program.bind();
    program.setUniform4fv("c", 1, colour);
    program.setUniform3fv("v", 2, cameraAxes);
    program.bindTexture("t", GL_TEXTURE_2D, texture);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    const auto at = [&](std::size_t member) -> const void* {
        return buffer ? reinterpret_cast<const void*>(member)
                      : reinterpret_cast<const unsigned char*>(vertices) + member;
    };
    glVertexPointer(3, GL_FLOAT, sizeof(GlowBatchVertex), at(offsetof(GlowBatchVertex, centre)));
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int unit = 0; unit < 2; ++unit) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GlowBatchVertex),
                          at(unit == 0 ? offsetof(GlowBatchVertex, u) : offsetof(GlowBatchVertex, right)));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDrawArrays(GL_TRIANGLES, 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    for (int unit = 1; unit >= 0; --unit) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    program.unbind();
}

// The building glows in one draw. The draw calls, not the pixels, were the
// cost of thousands of glows. With a GlowBatchBuffer the triangles are made
// and uploaded only when the set of burning lights changes: they do not
// depend on the camera, whose axes are the program's uniforms.
int drawBuildingGlowBatch(const TownDrawing& town, float townTime, GlowState& glow, const float cameraAxes[6]) {
    static const float kColour[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    GlowBatchBuffer* cache = town.glowBuffer;
    if (cache) {
        const double originX = town.townMatrix[12], originY = town.townMatrix[13];
        std::vector<unsigned char>& burning = cache->scratch;
        burning.resize(town.buildings->size());
        for (std::size_t i = 0; i < burning.size(); ++i)
            burning[i] = buildingLightBurns((*town.buildings)[i], originX, originY, townTime) ? 1 : 0;
        if (cache->buffer == 0 || burning != cache->burning) {
            std::vector<GlowBatchVertex> vertices;
            cache->glows = appendBuildingGlows(town, townTime, vertices);
            cache->vertexCount = static_cast<GLsizei>(vertices.size());
            if (!vertices.empty())
                cache->buffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, vertices, GL_DYNAMIC_DRAW_ARB), cache->buffer);
            cache->burning.swap(burning);
        }
        if (cache->vertexCount == 0) return 0;
        drawGlowTriangles(*town.glowBatchProgram, kColour, cameraAxes, glow.texture, cache->buffer, nullptr,
                          cache->vertexCount);
        return cache->glows;
    }
    std::vector<GlowBatchVertex> vertices;
    const int count = appendBuildingGlows(town, townTime, vertices);
    if (vertices.empty()) return 0;
    drawGlowTriangles(*town.glowBatchProgram, kColour, cameraAxes, glow.texture, 0, vertices.data(),
                      static_cast<GLsizei>(vertices.size()));
    return count;
}

// Street lights gathered for one batched draw: the two triangles a
// 4-vertex strip of the unit quad makes, in the order the strip makes them,
// for every lamp whose sprite is not wholly outside the frustum.
class GlowBatchSink : public StreetLightSink {
public:
    GlowBatchSink(const Frustum& frustum, const float size[2], std::vector<GlowBatchVertex>& vertices)
        : frustum_(frustum), size_{size[0], size[1]}, radius_(1.4143f * size[0] + 1.0f), vertices_(vertices) {}
    void light(const Vector3& position) override {
        if (frustum_.testSphere(Vector4(position, radius_)) == kSphereOutside) return;
        for (const int k : {0, 1, 2, 2, 1, 3}) {
            const QuadVertex& q = UnitQuad[k];
            vertices_.push_back({position, q.u, q.v, q.position.x * size_[0], q.position.y * size_[1]});
        }
    }

private:
    const Frustum& frustum_;
    float size_[2];
    float radius_;
    std::vector<GlowBatchVertex>& vertices_;
};

}  // namespace

std::vector<TownChunk> townChunks(const BuildingList& buildings, int perChunk) {
    std::vector<TownChunk> chunks;
    std::uint32_t index = 0;
    for (std::size_t first = 0; first < buildings.size(); first += static_cast<std::size_t>(perChunk)) {
        const std::size_t last = std::min(buildings.size(), first + static_cast<std::size_t>(perChunk));
        TownChunk chunk;
        chunk.firstIndex = index;
        bool any = false;
        Vector3 low, high;
        for (std::size_t b = first; b < last; ++b) {
            index += static_cast<std::uint32_t>(buildings[b].indices.size());
            for (const LitTexturedVertex& v : buildings[b].vertices) {
                const Vector3& p = v.position;
                if (!any) low = high = p;
                any = true;
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
        }
        chunk.indexCount = index - chunk.firstIndex;
        chunk.low = low;
        chunk.high = high;
        chunk.centre = (low + high) * 0.5f;
        chunk.radius = (high - low).length() * 0.5f;
        if (chunk.indexCount > 0) chunks.push_back(chunk);
    }
    return chunks;
}

namespace {

// Appends `count` indices from `first` to the runs, joined to the last run
// when they follow it.
void appendRun(std::vector<std::uint32_t>& runs, std::uint32_t first, std::uint32_t count) {
    if (!runs.empty() && runs[runs.size() - 1] + runs[runs.size() - 2] == first) {
        runs[runs.size() - 2] += count;
    } else {
        runs.push_back(count);
        runs.push_back(first);
    }
}

}  // namespace

std::vector<std::uint32_t> shadowCasterRuns(const TownDrawing& town, const ShadowView& shadow,
                                            std::vector<unsigned char>& inside, ShadowArea* area) {
    std::vector<std::uint32_t> runs;
    if (town.buildingChunks.empty() || !shadow.frustum) {
        if (town.buildingIndexCount > 0) appendRun(runs, 0, static_cast<std::uint32_t>(town.buildingIndexCount));
        return runs;
    }
    if (shadow.map == 0) inside.assign(town.buildingChunks.size(), 0);
    if (inside.size() != town.buildingChunks.size()) return runs;
    const float margin = ShadowMaps::insideMargin(shadow.map);
    const Matrix4 projectionView = shadow.projection * shadow.view;
    for (std::size_t c = 0; c < town.buildingChunks.size(); ++c) {
        if (inside[c]) continue;
        const TownChunk& chunk = town.buildingChunks[c];
        const Vector3 centre = transformPoint(town.townMatrix, chunk.centre);
        if (shadow.frustum->testSphere(Vector4(centre, chunk.radius)) == kSphereOutside) continue;
        if (shadow.frustum->testSphere(Vector4(centre, chunk.radius + margin)) == kSphereInside) inside[c] = 1;
        if (area) area->addSphere(Vector4(centre, chunk.radius), projectionView);
        appendRun(runs, chunk.firstIndex, chunk.indexCount);
    }
    return runs;
}

int renderTown(const TownDrawing& town, const FrameView& view, float townTime, bool byDay, GlowState& glow,
               GLuint randomTexture) {
    const int count = renderTownSolids(town, view, townTime, byDay, randomTexture);
    return byDay ? count : count + renderTownLights(town, view, townTime, glow);
}

int renderTownSolids(const TownDrawing& town, const FrameView& view, float townTime, bool byDay, GLuint randomTexture,
                     const unsigned char* shown) {
    loadModelview(view.viewMatrix);
    multiplyModelview(town.townMatrix);

    const float light = byDay ? view.lightIntensity : 0.1f;
    int count = 0;

    {
        ShaderProgram& buildings = *town.buildingProgram;
        buildings.bind();
        buildings.setUniform3fv("SP", 1, &view.sunPosition.x);
        buildings.setUniformMatrix4("W", false, town.townMatrix.data());
        buildings.setUniform1f("S", light);
        buildings.setUniform1f("T", byDay ? 1000.0f : townTime);
        buildings.bindTexture("t", GL_TEXTURE_2D, randomTexture);
        // The buildings are closed boxes seen from outside, their faces wound
        // counter-clockwise from outside: the faces turned away from the camera
        // lie behind their own front faces.
        const ScopedCulling backFaces(GL_BACK);
        if (town.buildingChunks.empty()) {
            count += drawMultiSetMesh(town.buildingVertexBuffer, town.buildingIndexBuffer, town.buildingIndexCount);
        } else {
            // The chunks in view and not known hidden, nearest first.
            std::vector<std::pair<float, std::size_t>> order;
            for (std::size_t c = 0; c < town.buildingChunks.size(); ++c) {
                if (shown && !shown[c]) continue;
                const TownChunk& chunk = town.buildingChunks[c];
                const Vector3 centre = transformPoint(town.townMatrix, chunk.centre);
                bool outside = false;
                for (int i = 0; i < view.frustum.planeCount() && !outside; ++i)
                    outside = view.frustum.plane(i).distance(centre) < -chunk.radius;
                if (outside) continue;
                order.emplace_back((centre - view.cameraPosition).length() - chunk.radius, c);
            }
            std::sort(order.begin(), order.end());
            std::vector<std::uint32_t> runs;
            for (const auto& entry : order) {
                const TownChunk& chunk = town.buildingChunks[entry.second];
                appendRun(runs, chunk.firstIndex, chunk.indexCount);
            }
            count += drawMultiSetRuns(town.buildingVertexBuffer, town.buildingIndexBuffer, runs.data(),
                                      static_cast<int>(runs.size() / 2));
        }
        buildings.unbind();
    }

    ShaderProgram& streets = *town.streetProgram;
    streets.bind();
    const float base[3] = {0.8f, 0.8f, 0.8f};
    streets.setUniform3fv("c1", 1, base);
    streets.setUniform3fv("SP", 1, &view.sunPosition.x);
    streets.setUniformMatrix4("W", false, town.townMatrix.data());
    streets.setUniform1f("S", light);
    count += drawLitTexturedMesh(town.streetVertexBuffer, town.streetIndexBuffer, town.streetIndexCount);
    streets.unbind();
    return count;
}

void TownOcclusion::ask(const FrameView& view, const TownDrawing& town) {
    asked_.clear();
    if (!beginBoxQueries(view)) return;
    if (queries_.size() < town.buildingChunks.size())
        makeQueries(town.buildingChunks.size() - queries_.size(), queries_);

    const float nearDistance = projectionNearDistance(view.projectionMatrix);
    const Matrix4 modelView = view.viewMatrix * town.townMatrix;
    Vector3 corners[8];
    for (std::size_t c = 0; c < town.buildingChunks.size(); ++c) {
        const TownChunk& chunk = town.buildingChunks[c];
        const Vector3 centre = transformPoint(town.townMatrix, chunk.centre);
        if (view.frustum.testSphere(Vector4(centre, chunk.radius)) == kSphereOutside) continue;
        if (!occlusionBox(PartBox{chunk.low, chunk.high}, modelView, nearDistance, corners)) continue;
        drawBoxInQuery(queries_[c], corners);
        asked_.push_back(c);
    }
    endBoxQueries();
}

const unsigned char* TownOcclusion::chunksShown(std::size_t chunkCount) {
    shown_.assign(chunkCount, 1);
    for (const std::size_t c : asked_) {
        if (c >= chunkCount) continue;
        if (queryFoundNothing(queries_[c])) shown_[c] = 0;
    }
    asked_.clear();
    return shown_.data();
}

int renderTownLights(const TownDrawing& town, const FrameView& view, float townTime, GlowState& glow) {
    loadModelview(view.viewMatrix);
    multiplyModelview(town.townMatrix);
    int count = 0;
    ShaderProgram& program = glow.beginSprites(view.viewMatrix, 1.0f, kGlowPolygon.data());
    program.setUniform4f("c", 0.05f, 0.05f, 0.05f, 0.05f);

    // One large glow over every building that still has light.
    const double originX = town.townMatrix[12], originY = town.townMatrix[13];
    if (town.buildings && town.glowBatchProgram) {
        float cameraAxes[6];
        glowCameraAxes(view.viewMatrix, cameraAxes);
        count += drawBuildingGlowBatch(town, townTime, glow, cameraAxes);
        program.bind();
    } else if (town.buildings) {
        const GLint sizeLocation = program.uniformLocation("s");
        const GLint positionLocation = program.uniformLocation("p");
        for (const Building& b : *town.buildings) {
            if (!buildingLightBurns(b, originX, originY, townTime)) continue;
            const float size[2] = {5.0f * b.size, 5.0f * b.heightCopy};
            program.setUniform2fv(sizeLocation, 1, size);
            program.setUniform3fv(positionLocation, 1, &b.centre.x);
            glDrawArrays(GL_TRIANGLE_FAN, 0, kGlowPolygonVertices);
            count += 2;
        }
    }
    bindUnitQuad();

    // Two rows of street lights along the main road and two depths of side roads.
    const float lampSize[2] = {0.03f * town.blockSize, 0.03f * town.blockSize};
    program.setUniform2fv("s", 1, lampSize);
    const float lampColour[4] = {4.0f, 3.2f, 3.2f, 4.0f};
    program.setUniform4fv("c", 1, lampColour);
    const Vector3 fadeCentre(kTownFadeCentreX - static_cast<float>(originX),
                             kTownFadeCentreY - static_cast<float>(originY), 0.0f);
    const Frustum townFrustum(town.townMatrix, view.viewMatrix, view.projectionMatrix);
    if (town.glowBatchProgram) {
        // All lamps in one draw, after the buildings' glows as ever.
        std::vector<GlowBatchVertex> lamps;
        GlowBatchSink sink(townFrustum, lampSize, lamps);
        for (int filter = 0; filter <= 2; ++filter) {
            drawStreetLights(town.roadRoot, sink, 0.5f * town.blockSize, 0.1f * town.blockSize, fadeCentre, townTime,
                             filter, 0);
        }
        if (!lamps.empty()) {
            float cameraAxes[6];
            glowCameraAxes(view.viewMatrix, cameraAxes);
            drawGlowTriangles(*town.glowBatchProgram, lampColour, cameraAxes, glow.texture, 0, lamps.data(),
                              static_cast<GLsizei>(lamps.size()));
        }
        glow.endSprites();
        return count;
    }
    GlowSpriteSink sink(program, townFrustum, lampSize[0]);
    for (int filter = 0; filter <= 2; ++filter) {
        drawStreetLights(town.roadRoot, sink, 0.5f * town.blockSize, 0.1f * town.blockSize, fadeCentre, townTime,
                         filter, 0);
    }

    glow.endSprites();
    return count;
}
