// The forest's drawing: its GL objects, the plane pictures' capture, and
// the passes of one tree and of the whole forest.

#include "scene/forestPass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "gl/driverFeatures.h"
#include "gl/glObjects.h"
#include "gl/passState.h"
#include "render/mesh.h"

namespace {

const Vector3 kBarkColour(0.38f, 0.24f, 0.07f);

// Whether the eye-space box from `low` to `high`, widened by `r`, misses the
// capture's box (a little widened too, against rounding).
bool missesCapture(const CaptureBox& capture, Vector3 low, Vector3 high, float r) {
    const float margin = r + 0.01f * capture.half + 0.01f;
    return low.x - margin > capture.half || high.x + margin < -capture.half || low.y - margin > capture.half ||
           high.y + margin < -capture.half || low.z - margin > -capture.nearDistance ||
           high.z + margin < -capture.farDistance;
}

// The eye-space bounds of `points` seen by the capture camera.
void eyeBounds(const CaptureBox& capture, const Vector3* points, std::size_t count, Vector3& low, Vector3& high) {
    low = high = transformPoint(capture.view, points[0]);
    for (std::size_t i = 1; i < count; ++i) {
        const Vector3 e = transformPoint(capture.view, points[i]);
        low = Vector3(std::min(low.x, e.x), std::min(low.y, e.y), std::min(low.z, e.z));
        high = Vector3(std::max(high.x, e.x), std::max(high.y, e.y), std::max(high.z, e.z));
    }
}

// A branch's tube lies within its largest radius of its polyline.
bool branchOutside(const CaptureBox& capture, const TreePart& p) {
    float r = 0.0f;
    for (const float radius : p.radii) r = std::max(r, std::fabs(radius));
    Vector3 low, high;
    eyeBounds(capture, p.points.data(), p.points.size(), low, high);
    return missesCapture(capture, low, high, r);
}

// A leaf cluster's quad: from the origin along the length axis, half the
// width axis to either side.
bool leafOutside(const CaptureBox& capture, const TreePart& p) {
    const Vector3 corners[4] = {p.points[0] - 0.5f * p.points[2], p.points[0] + 0.5f * p.points[2],
                                p.points[0] + p.points[1] - 0.5f * p.points[2],
                                p.points[0] + p.points[1] + 0.5f * p.points[2]};
    Vector3 low, high;
    eyeBounds(capture, corners, 4, low, high);
    return missesCapture(capture, low, high, 0.0f);
}

// Draws the branches below `node`, depth first, down to maxDepth.
int drawBranches(const ForestDrawing& drawing, const TreePartNode& node, int maxDepth, int depth,
                 const CaptureBox* capture) {
    if (maxDepth >= 0 && depth == maxDepth) return 0;
    int calls = 0;
    const TreePart& p = node.part;
    if (p.kind == 0 && p.count >= 2 && !(capture && branchOutside(*capture, p))) {
        glUniform1fARB(drawing.branches.nP, static_cast<float>(p.count - 1));
        glUniform3fvARB(drawing.branches.P, p.count, &p.points[0].x);
        glUniform1fvARB(drawing.branches.t, p.count, p.radii.data());
        if (drawing.branchTube.indexCount) {
            glDrawElements(GL_TRIANGLES, drawing.branchTube.indexCount, GL_UNSIGNED_SHORT, nullptr);
        } else {
            glDrawArrays(GL_TRIANGLES, 0, drawing.branchMesh.vertexCount);
        }
        ++calls;
    }
    forEachChild(
        node, [&](const TreePartNode& child) { calls += drawBranches(drawing, child, maxDepth, depth + 1, capture); });
    return calls;
}

int drawLeaves(ForestDrawing& drawing, const TreePartNode& node, int maxDepth, int depth, GLuint& boundTexture,
               const CaptureBox* capture) {
    if (maxDepth >= 0 && depth == maxDepth) return 0;
    int calls = 0;
    const TreePart& p = node.part;
    LeafProgram& leaves = drawing.leaves;
    if (p.kind == 1 && p.points.size() >= 4 && !(capture && leafOutside(*capture, p))) {
        glUniform3fvARB(leaves.P, 4, &p.points[0].x);
        glUniform3fvARB(leaves.N, 1, &p.normal.x);
        const GrowArray<GLuint>& textures = drawing.leafTextures.textures;
        if (p.textureIndex >= 0 && static_cast<std::uint32_t>(p.textureIndex) < textures.count()) {
            const GLuint texture = textures[static_cast<std::uint32_t>(p.textureIndex)];
            // Binding the texture the previous cluster bound changes nothing.
            if (texture != boundTexture) {
                leaves.program.textureUnitCounter = 0;
                leaves.program.bindTexture(leaves.t, GL_TEXTURE_2D, texture);
                boundTexture = texture;
            }
        }
        glDrawArrays(GL_TRIANGLES, 0, drawing.leafQuad.vertexCount);
        ++calls;
    }
    forEachChild(node, [&](const TreePartNode& child) {
        calls += drawLeaves(drawing, child, maxDepth, depth + 1, boundTexture, capture);
    });
    return calls;
}

// Whether a part of `kind` lies above maxDepth below `node`.
bool hasKindAbove(const TreePartNode& node, int kind, int maxDepth, int depth) {
    if (maxDepth >= 0 && depth == maxDepth) return false;
    if (node.part.kind == kind) return true;
    for (ChildLink* link = node.firstChild; link; link = link->next) {
        if (hasKindAbove(*static_cast<const TreePartNode*>(link->child), kind, maxDepth, depth + 1)) return true;
    }
    return false;
}

void makeIndexedTube(const TubeMesh& tube, IndexedTube& out) {
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;
    for (std::int32_t k = 0; k < tube.vertexCount; ++k) {
        const float* v = &tube.vertices[static_cast<size_t>(k) * 8];
        std::size_t found = vertices.size() / 8;
        for (std::size_t u = 0; u < vertices.size() / 8; ++u) {
            if (std::equal(v, v + 8, &vertices[u * 8])) {
                found = u;
                break;
            }
        }
        if (found == vertices.size() / 8) vertices.insert(vertices.end(), v, v + 8);
        indices.push_back(static_cast<std::uint16_t>(found));
    }
    out.vertexBuffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, vertices), out.vertexBuffer);
    out.indexBuffer = makeBuffer(bufferOf(GL_ELEMENT_ARRAY_BUFFER_ARB, indices), out.indexBuffer);
    out.indexCount = static_cast<GLsizei>(indices.size());
}

// The plane's texture (empty, 128 x 128) and its quad's buffer.
void makePlanePicture(const PlaneApproximation& plane, PlanePicture& picture) {
    picture.size = plane.size;
    TextureDescription empty;
    empty.wrap = GL_CLAMP;
    empty.internalFormat = GL_RGBA8;
    empty.width = empty.height = plane.size;
    picture.texture = makeTexture(empty);

    picture.quadBuffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, plane.quad.data(), 4));
}

// Starts a capture: the plane's camera, the picture's square as viewport
// (the caller's saved), cleared to transparent black.
void beginCapture(const PlaneApproximation& plane, PlanePicture& picture) {
    loadMatrices(planeProjectionMatrix(plane), planeViewMatrix(plane));
    glGetIntegerv(GL_VIEWPORT, picture.savedViewport);
    glViewport(0, 0, picture.size, picture.size);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Only the captured square is cleared and drawn: the rest of the frame
    // buffer is not read, and clearing all of it for every capture costs
    // more than drawing a small subtree. The caller's scissor box and test
    // come back when the capture ends.
    glPushAttrib(GL_SCISSOR_BIT);
    glScissor(0, 0, picture.size, picture.size);
    glEnable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Captures the pictures of the planes of `part` that have none yet.
void capturePart(ForestDrawing& drawing, const TreePartNode& part, const Vector3& sun) {
    for (int i = 0; i < 3; ++i) {
        const PlaneApproximation& plane = part.planes[i];
        if (plane.picture >= drawing.planePictures.size()) continue;
        PlanePicture& picture = drawing.planePictures[plane.picture];
        if (picture.texture) continue;
        makePlanePicture(plane, picture);
        beginCapture(plane, picture);
        const CaptureBox box = captureBox(plane);
        // The tube walls facing away from the capture camera are skipped:
        // the near walls hide them, except where a tube's open end shows its
        // inside (a few texels), and the bark program runs half as often.
        drawTreeBranches(drawing, part, sun, identityMatrix4, -1, 0, true, &box);
        drawTreeLeaves(drawing, part, sun, identityMatrix4, -1, 0, &box);
        captureToTexture(picture);
        glPopAttrib();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// Every part with planes, level by level, depth first: the order in which
// the planes were made.
template <typename F>
void forEachPartWithPlanes(const TreePartNode& part, int level, int depth, F&& f) {
    if (depth == level) {
        if (part.planes) f(part);
        return;
    }
    forEachChild(part, [&](const TreePartNode& child) { forEachPartWithPlanes(child, level, depth + 1, f); });
}

// What drawTreeBranches binds (the tube's buffers, the bark program with
// the sun and the bark colour, culling as asked), held for the branches of
// several trees.
class BranchBinding {
public:
    BranchBinding(ForestDrawing& drawing, const Vector3& sun, bool cullBackFaces)
        : drawing_(drawing), culling_(GL_CULL_FACE, cullBackFaces) {
        if (drawing.branchTube.indexCount) {
            bindLitTextured(drawing.branchTube.vertexBuffer);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, drawing.branchTube.indexBuffer);
        } else {
            bindLitTextured(drawing.branchMesh.buffer);
        }
        BranchProgram& branches = drawing.branches;
        branches.program.textureUnitCounter = 0;
        glUseProgramObjectARB(branches.program.program);
        if (branches.program.program) {
            glUniform3fvARB(branches.lp, 1, &sun.x);
            glUniform3fvARB(branches.c, 1, &kBarkColour.x);
            glUniform1iARB(branches.il, 1);
        }
    }
    ~BranchBinding() {
        glUseProgramObjectARB(0);
        unbindLitTextured();
    }
    BranchBinding(const BranchBinding&) = delete;
    BranchBinding& operator=(const BranchBinding&) = delete;

    // The branches of one tree placed by `instanceMatrix` (the modelview
    // loaded): the draw calls made.
    int draw(const TreePartNode& root, const Matrix4& instanceMatrix, int maxDepth, int depth,
             const CaptureBox* capture) const {
        if (!drawing_.branches.program.program) return 0;
        glUniformMatrix4fvARB(drawing_.branches.W, 1, GL_FALSE, instanceMatrix.data());
        return drawBranches(drawing_, root, maxDepth, depth, capture);
    }

private:
    ForestDrawing& drawing_;
    ScopedCapability culling_;
};

// Trees of one level (1 or 2) and one tree, one after the other: the
// branches of them all with the bark program bound once, then any leaf
// clusters above the level, then their planes with the level's batch bound
// once. Each tree's branches still come before its planes, so where a branch
// and a plane of the same tree meet at the very same depth the branch keeps
// the pixel, as it does when each tree is drawn whole; between trees only
// the order in which hidden fragments are turned away changes (the trees do
// not blend), not the picture.
void drawTreeRun(Forest& forest, ForestDrawing& drawing, const Matrix4& view, const Vector3& sun,
                 const ForestDraw* draws, std::size_t count, ForestDrawStats& stats) {
    const int level = draws[0].level;
    std::uint32_t treeIndex = forest.instanceTree[draws[0].instance];
    if (treeIndex >= forest.treeCount) treeIndex = 0;
    const TreePartNode& tree = forest.trees[treeIndex];
    stats.instances += static_cast<int>(count);
    if (hasKindAbove(tree, 0, level, 0)) {
        const BranchBinding branches(drawing, sun, false);
        for (std::size_t k = 0; k < count; ++k) {
            const Matrix4& m = forest.instanceMatrices[draws[k].instance];
            loadModelview(view * m);
            stats.drawCalls += branches.draw(tree, m, level, 0, nullptr);
        }
    }
    if (hasKindAbove(tree, 1, level, 0)) {
        for (std::size_t k = 0; k < count; ++k) {
            const Matrix4& m = forest.instanceMatrices[draws[k].instance];
            loadModelview(view * m);
            stats.drawCalls += drawTreeLeaves(drawing, tree, sun, m, level, 0);
        }
    }
    if (drawing.planeBatchesUsable && treeIndex < drawing.planeBatches.size()) {
        const PlaneBatch& batch = drawing.planeBatches[treeIndex][static_cast<std::size_t>(level)];
        if (planeBatchDrawable(drawing, batch)) {
            const PlaneBatchBinding planes(drawing, batch);
            for (std::size_t k = 0; k < count; ++k) {
                loadModelview(view * forest.instanceMatrices[draws[k].instance]);
                stats.drawCalls += planes.draw();
            }
        }
    } else {
        drawing.planeProgram.bind();
        for (std::size_t k = 0; k < count; ++k) {
            loadModelview(view * forest.instanceMatrices[draws[k].instance]);
            stats.drawCalls += drawPlaneApproximations(drawing, tree, drawing.planeProgram, level, 0);
        }
        drawing.planeProgram.unbind();
    }
}

ForestDrawStats drawForestFrom(Forest& forest, ForestDrawing& drawing, const Matrix4& view, const Matrix4& projection,
                               const Vector3& sun, const Vector3& camera, const ForestDetail& detail) {
    ForestDrawStats stats;
    if (!forest.grown) return stats;
    loadProjection(projection);
    const Frustum frustum(identityMatrix4, view, projection);

    static std::vector<ForestDraw> draws;
    selectForestInstances(forest, frustum, camera, detail, draws);
    // Nearest trees first: the depth test then turns away the hidden parts
    // of the trees behind them before their fragments are shaded.
    auto distance2 = [&](const ForestDraw& d) {
        const Matrix4& m = forest.instanceMatrices[d.instance];
        return (Vector3(m[12], m[13], m[14]) - camera).lengthSquared();
    };
    std::stable_sort(draws.begin(), draws.end(),
                     [&](const ForestDraw& a, const ForestDraw& b) { return distance2(a) < distance2(b); });
    // Trees of level 0 show their three planes alone; the far ones come one
    // after the other, so their batch stays bound from one to the next.
    std::optional<PlaneBatchBinding> planesOnly;
    for (std::size_t k = 0; k < draws.size(); ++k) {
        const ForestDraw& draw = draws[k];
        const Matrix4& m = forest.instanceMatrices[draw.instance];
        std::uint32_t treeIndex = forest.instanceTree[draw.instance];
        if (treeIndex >= forest.treeCount) treeIndex = 0;
        const TreePartNode& tree = forest.trees[treeIndex];
        if (draw.level == 0 && drawing.planeBatchesUsable && treeIndex < drawing.planeBatches.size() &&
            planeBatchDrawable(drawing, drawing.planeBatches[treeIndex][0])) {
            const PlaneBatch& batch = drawing.planeBatches[treeIndex][0];
            if (!planesOnly || !planesOnly->holds(batch)) {
                planesOnly.reset();
                planesOnly.emplace(drawing, batch);
            }
            loadModelview(view * m);
            ++stats.instances;
            stats.drawCalls += planesOnly->draw();
            continue;
        }
        planesOnly.reset();
        if (draw.level > 2) {
            loadModelview(view * m);
            ++stats.instances;
            stats.drawCalls += drawTree(drawing, tree, sun, m, -1, 0);
            continue;
        }
        // The trees of level 1 (small, and mostly behind the nearer ones,
        // each costing more to set up than to draw) in runs; those of level 2
        // one by one, so that each nearer tree's planes are in the depth
        // buffer before the next tree's are drawn.
        std::size_t end = k + 1;
        if (draw.level == 1) {
            while (end < draws.size() && draws[end].level == draw.level &&
                   forest.instanceTree[draws[end].instance] == forest.instanceTree[draw.instance]) {
                ++end;
            }
        }
        drawTreeRun(forest, drawing, view, sun, &draws[k], end - k, stats);
        k = end - 1;
    }
    return stats;
}

}  // namespace

CaptureBox captureBox(const PlaneApproximation& plane) {
    CaptureBox box;
    box.view = planeViewMatrix(plane);
    box.half = plane.extent * 0.5f;
    box.nearDistance = 0.1f;
    box.farDistance = 2.0f * plane.distance;
    return box;
}

void TextureList::clear() {
    for (GLuint& texture : textures) {
        if (texture) glDeleteTextures(1, &texture);
        texture = 0;
    }
    textures.clear();
}

ForestDrawing::~ForestDrawing() {
    for (PlanePicture& picture : planePictures) {
        if (picture.texture) glDeleteTextures(1, &picture.texture);
        if (picture.quadBuffer) glDeleteBuffersARB(1, &picture.quadBuffer);
    }
    for (std::array<PlaneBatch, 3>& levels : planeBatches) {
        for (PlaneBatch& batch : levels) {
            if (batch.arrayTexture) glDeleteTextures(1, &batch.arrayTexture);
            if (batch.buffer) glDeleteBuffersARB(1, &batch.buffer);
        }
    }
    leafTextures.clear();
    GLuint buffers[4] = {branchMesh.buffer, branchTube.vertexBuffer, branchTube.indexBuffer, leafQuad.buffer};
    for (GLuint buffer : buffers) {
        if (buffer) glDeleteBuffersARB(1, &buffer);
    }
}

bool buildPlaneBatchProgram(ShaderProgram& program) {
    if (!driverHasExtension("GL_EXT_texture_array")) return false;
    return program.buildNamed("planeBatch") == 1 && program.program != 0;
}

void buildForestPrograms(ForestDrawing& drawing) {
    BranchProgram& branches = drawing.branches;
    branches.program.buildNamed("branch");
    const ShaderProgram& b = branches.program;
    branches.W = b.uniformLocation("W");
    branches.lp = b.uniformLocation("lp");
    branches.c = b.uniformLocation("c");
    branches.il = b.uniformLocation("il");
    branches.nP = b.uniformLocation("nP");
    branches.P = b.uniformLocation("P");
    branches.t = b.uniformLocation("t");

    LeafProgram& leaves = drawing.leaves;
    leaves.program.buildNamed("leaf");
    const ShaderProgram& l = leaves.program;
    leaves.W = l.uniformLocation("W");
    leaves.LP = l.uniformLocation("LP");
    leaves.P = l.uniformLocation("P");
    leaves.N = l.uniformLocation("N");
    leaves.t = l.uniformLocation("t");

    drawing.planeProgram.buildNamed("plane");
    drawing.planeSampler = drawing.planeProgram.uniformLocation("t");
    drawing.planeBatchesUsable = buildPlaneBatchProgram(drawing.planeBatchProgram);
    drawing.planeBatchSampler = drawing.planeBatchesUsable ? drawing.planeBatchProgram.uniformLocation("t") : -1;
}

std::vector<LitTexturedVertex> leafQuadVertices() {
    const Vector3 corners[6] = {{-0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f},
                                {0.5f, 0.5f, 0.0f},   {0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}};
    std::vector<LitTexturedVertex> vertices(6);
    for (int i = 0; i < 6; ++i) {
        vertices[static_cast<std::size_t>(i)].position = corners[i];
        vertices[static_cast<std::size_t>(i)].normal = Vector3(0.0f, 0.0f, 1.0f);
        vertices[static_cast<std::size_t>(i)].u = corners[i].x + 0.5f;
        vertices[static_cast<std::size_t>(i)].v = corners[i].y + 0.5f;
    }
    return vertices;
}

void makeBranchMesh(ForestDrawing& drawing) {
    makeTubeMesh(drawing.branchMesh, 10, 5);
    makeIndexedTube(drawing.branchMesh, drawing.branchTube);
}

void makeLeafQuad(ForestDrawing& drawing) {
    LeafQuad& quad = drawing.leafQuad;
    quad.vertices = leafQuadVertices();
    quad.vertexCount = 6;
    quad.buffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, quad.vertices.data(), 6), quad.buffer);
}

void uploadLeafTextures(ForestDrawing& drawing, Forest& forest) {
    for (const std::vector<std::uint8_t>& texels : forest.leafPictures) {
        TextureDescription leaves;
        leaves.minFilter = GL_LINEAR_MIPMAP_LINEAR;
        leaves.wrap = GL_CLAMP;
        leaves.generateMipmap = true;
        leaves.internalFormat = GL_RGBA8;
        leaves.width = leaves.height = kLeafTextureSize;
        leaves.pixels = texels.data();
        const GLuint texture = makeTexture(leaves);
        // A name of 0 (no texture made) keeps its slot: the leaves of that
        // level are drawn without a texture.
        drawing.leafTextures.push(texture);
    }
    LeafPictures().swap(forest.leafPictures);
}

void capturePlanePictures(ForestDrawing& drawing, const TreePartNode& tree, std::uint32_t planeCount,
                          const Vector3& sun) {
    if (drawing.planePictures.size() < planeCount) drawing.planePictures.resize(planeCount);
    // The captures draw into the frame buffer's corner with their own
    // matrices and clear colour, and without a depth test: a picture is
    // painted in drawing order, branches first, then the leaves over them.
    // The caller gets its own state back.
    const PassState callerState = currentPassState();
    applyPassState(defaultPassState.withoutDepthTest());
    const ScopedMatrices matrices;
    GLfloat clearColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    for (int level = 0; level < 3; ++level) {
        forEachPartWithPlanes(tree, level, 0, [&](const TreePartNode& part) { capturePart(drawing, part, sun); });
    }
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    applyPassState(callerState);
}

void makePlaneBatches(ForestDrawing& drawing, const TreePartNode& tree, std::array<PlaneBatch, 3>& batches) {
    constexpr int size = 128;
    for (int level = 0; level < 3; ++level) {
        PlaneBatch& batch = batches[static_cast<size_t>(level)];
        const std::vector<PlaneBatchVertex> vertices = planeBatchVertices(tree, level, batch.pictures);
        const int count = static_cast<int>(batch.pictures.size());
        if (count == 0) continue;

        batch.buffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, vertices), batch.buffer);

        // The pictures, texel for texel, as the layers of one texture.
        std::vector<std::uint8_t> texels(static_cast<size_t>(size * size * 4 * count));
        for (int q = 0; q < count; ++q) {
            const std::uint32_t picture = batch.pictures[static_cast<size_t>(q)];
            if (picture >= drawing.planePictures.size()) continue;
            glBindTexture(GL_TEXTURE_2D, drawing.planePictures[picture].texture);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          &texels[static_cast<size_t>(size * size * 4 * q)]);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        TextureDescription layers;
        layers.target = GL_TEXTURE_2D_ARRAY_EXT;
        layers.wrap = GL_CLAMP;
        layers.internalFormat = GL_RGBA8;
        layers.width = layers.height = size;
        layers.depth = count;
        layers.pixels = texels.data();
        batch.arrayTexture = makeTexture(layers, batch.arrayTexture);
    }
}

int drawTreeBranches(ForestDrawing& drawing, const TreePartNode& root, const Vector3& sun,
                     const Matrix4& instanceMatrix, int maxDepth, int depth, bool cullBackFaces,
                     const CaptureBox* capture) {
    const BranchBinding branches(drawing, sun, cullBackFaces);
    return branches.draw(root, instanceMatrix, maxDepth, depth, capture);
}

int drawTreeLeaves(ForestDrawing& drawing, const TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix,
                   int maxDepth, int depth, const CaptureBox* capture) {
    int calls = 0;
    // Far trees stop above the leaves: nothing to set up for them.
    if (!hasKindAbove(root, 1, maxDepth, depth)) return calls;
    bindLitTextured(drawing.leafQuad.buffer);
    const ScopedCapability cutOut(GL_ALPHA_TEST, true);
    glAlphaFunc(GL_GREATER, 0.1f);
    LeafProgram& leaves = drawing.leaves;
    leaves.program.textureUnitCounter = 0;
    glUseProgramObjectARB(leaves.program.program);
    if (leaves.program.program) {
        glUniformMatrix4fvARB(leaves.W, 1, GL_FALSE, instanceMatrix.data());
        glUniform3fvARB(leaves.LP, 1, &sun.x);
        GLuint boundTexture = 0;
        calls += drawLeaves(drawing, root, maxDepth, depth, boundTexture, capture);
    }
    glUseProgramObjectARB(0);
    unbindLitTextured();
    return calls;
}

int drawTree(ForestDrawing& drawing, const TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix,
             int maxDepth, int depth) {
    // Nothing of the tree lies above the limit: no state to set either.
    if (maxDepth >= 0 && depth == maxDepth) return 0;
    const int calls = drawTreeBranches(drawing, root, sun, instanceMatrix, maxDepth, depth, false);
    return calls + drawTreeLeaves(drawing, root, sun, instanceMatrix, maxDepth, depth);
}

int drawPlaneApproximations(ForestDrawing& drawing, const TreePartNode& part, ShaderProgram& program, int level,
                            int depth) {
    const GLint sampler = &program == &drawing.planeProgram ? drawing.planeSampler : program.uniformLocation("t");
    int drawn = 0;
    forEachPlaneAt(part, level, depth, [&](const PlaneApproximation& plane) {
        if (plane.picture >= drawing.planePictures.size()) return;
        const PlanePicture& picture = drawing.planePictures[plane.picture];
        drawPlaneQuad(picture.texture, picture.quadBuffer, program, sampler);
        ++drawn;
    });
    return drawn;
}

PlaneBatchBinding::PlaneBatchBinding(ForestDrawing& drawing, const PlaneBatch& batch)
    : drawing_(drawing), batch_(&batch), cutOut_(GL_ALPHA_TEST, true) {
    drawing.planeBatchProgram.bind();
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, batch.arrayTexture);
    if (drawing.planeBatchSampler != -1) glUniform1iARB(drawing.planeBatchSampler, 0);
    glAlphaFunc(GL_GREATER, 0.0f);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, batch.buffer);
    glVertexPointer(3, GL_FLOAT, sizeof(PlaneBatchVertex), nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glTexCoordPointer(3, GL_FLOAT, sizeof(PlaneBatchVertex),
                      reinterpret_cast<const void*>(offsetof(PlaneBatchVertex, u)));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

PlaneBatchBinding::~PlaneBatchBinding() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, 0);
    drawing_.planeBatchProgram.unbind();
}

int PlaneBatchBinding::draw() const {
    glDrawArrays(GL_TRIANGLES, 0, 6 * static_cast<GLsizei>(batch_->pictures.size()));
    return 1;
}

bool planeBatchDrawable(const ForestDrawing& drawing, const PlaneBatch& batch) {
    return !batch.pictures.empty() && batch.arrayTexture && drawing.planeBatchesUsable;
}

int drawPlaneBatch(ForestDrawing& drawing, const PlaneBatch& batch) {
    if (!planeBatchDrawable(drawing, batch)) return 0;
    const PlaneBatchBinding binding(drawing, batch);
    return binding.draw();
}

ForestDrawStats drawForest(Forest& forest, ForestDrawing& drawing, const FrameView& view, const ForestDetail& detail) {
    return drawForestFrom(forest, drawing, view.viewMatrix, view.projectionMatrix, view.sunPosition,
                          view.cameraPosition, detail);
}

ForestDrawStats drawForest(Forest& forest, ForestDrawing& drawing, const ShadowView& shadow,
                           const ForestDetail& detail) {
    return drawForestFrom(forest, drawing, shadow.view, shadow.projection, shadow.sunPosition, shadow.cameraPosition,
                          detail);
}
