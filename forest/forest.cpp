#include "forest/forest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "forest/planeApproximation.h"
#include "forest/treeGenerator.h"
#include "landscape/terrain.h"
#include "math/random.h"
#include "render/mesh.h"

namespace {

constexpr std::uint32_t kForestSeed = 50;
constexpr std::uint32_t kTreeCount = 4;
constexpr std::uint32_t kSpeciesCount = 1;
constexpr std::uint32_t kInstanceCount = 1200;
constexpr float kInstanceRadius = 50.0f;
const Vector3 kBarkColour(0.38f, 0.24f, 0.07f);

TubeMesh branchTube;
// The branch tube's distinct vertices and the triangles over them: the same
// triangles in the same order as the tube's own array, so every pixel comes
// out the same, but each shared corner goes through the vertex program once.
struct IndexedTube {
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLsizei indexCount = 0;
} branchTubeIndexed;
LeafQuad quad;
BranchProgram branches;
LeafProgram leaves;
ShaderProgram planes;
GLint planeSampler = -1;
ShaderProgram planeBatches;
GLint planeBatchSampler = -1;

// A plane-batch vertex: position, texture coordinate and layer.
struct PlaneBatchVertex {
    Vector3 position;
    float u = 0.0f, v = 0.0f, layer = 0.0f;
};
static_assert(sizeof(PlaneBatchVertex) == 24, "plane batch layout");

// Draws the parts of one kind below `node`, depth first, down to maxDepth.
int drawBranches(const TreePartNode& node, int maxDepth, int depth) {
    if (maxDepth >= 0 && depth == maxDepth) return 0;
    int calls = 0;
    const TreePart& p = node.part;
    if (p.kind == 0 && p.count >= 2) {
        glUniform1fARB(branches.nP, static_cast<float>(p.count - 1));
        glUniform3fvARB(branches.P, p.count, &p.points[0].x);
        glUniform1fvARB(branches.t, p.count, p.radii.data());
        if (branchTubeIndexed.indexCount) {
            glDrawElements(GL_TRIANGLES, branchTubeIndexed.indexCount, GL_UNSIGNED_SHORT, nullptr);
        } else {
            glDrawArrays(GL_TRIANGLES, 0, branchTube.vertexCount);
        }
        ++calls;
    }
    forEachChild(node, [&](const TreePartNode& child) { calls += drawBranches(child, maxDepth, depth + 1); });
    return calls;
}

int drawLeaves(const TreePartNode& node, int maxDepth, int depth, GLuint& boundTexture) {
    if (maxDepth >= 0 && depth == maxDepth) return 0;
    int calls = 0;
    const TreePart& p = node.part;
    if (p.kind == 1 && p.points.size() >= 4) {
        glUniform3fvARB(leaves.P, 4, &p.points[0].x);
        glUniform3fvARB(leaves.N, 1, &p.normal.x);
        if (p.textureIndex >= 0 && static_cast<std::uint32_t>(p.textureIndex) < textureList().textures.count()) {
            const GLuint texture = textureList().textures[static_cast<std::uint32_t>(p.textureIndex)];
            // Binding the texture the previous cluster bound changes nothing.
            if (texture != boundTexture) {
                leaves.program.textureUnitCounter = 0;
                leaves.program.bindTexture(leaves.t, GL_TEXTURE_2D, texture);
                boundTexture = texture;
            }
        }
        glDrawArrays(GL_TRIANGLES, 0, quad.vertexCount);
        ++calls;
    }
    forEachChild(node, [&](const TreePartNode& child) { calls += drawLeaves(child, maxDepth, depth + 1, boundTexture); });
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

void gatherPlanes(TreePartNode& part, int level, int depth, std::vector<QuadVertex>& quads,
                  std::vector<GLuint>& textures) {
    if (depth == level) {
        if (!part.planes) return;
        for (int i = 0; i < 3; ++i) {
            quads.insert(quads.end(), part.planes[i].quad.begin(), part.planes[i].quad.end());
            textures.push_back(part.planes[i].texture);
        }
        return;
    }
    forEachChild(part, [&](TreePartNode& child) { gatherPlanes(child, level, depth + 1, quads, textures); });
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
    if (!out.vertexBuffer) glGenBuffersARB(1, &out.vertexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, out.vertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertices.size() * sizeof(float)), vertices.data(),
                    GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    if (!out.indexBuffer) glGenBuffersARB(1, &out.indexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, out.indexBuffer);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(indices.size() * sizeof(std::uint16_t)),
                    indices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    out.indexCount = static_cast<GLsizei>(indices.size());
}

}  // namespace

void makePlaneBatches(TreePartNode& tree, std::array<Forest::PlaneBatch, 3>& batches) {
    constexpr int size = 128;
    for (int level = 0; level < 3; ++level) {
        Forest::PlaneBatch& batch = batches[static_cast<size_t>(level)];
        std::vector<QuadVertex> quads;
        batch.textures.clear();
        gatherPlanes(tree, level, 0, quads, batch.textures);
        const int count = static_cast<int>(batch.textures.size());
        if (count == 0) continue;

        // Each strip q0 q1 q2 q3 as the two triangles it makes.
        std::vector<PlaneBatchVertex> vertices;
        vertices.reserve(static_cast<size_t>(count) * 6);
        for (int q = 0; q < count; ++q) {
            const QuadVertex* c = &quads[static_cast<size_t>(4 * q)];
            for (int k : {0, 1, 2, 2, 1, 3}) {
                vertices.push_back({c[k].position, c[k].u, c[k].v, static_cast<float>(q)});
            }
        }
        if (!batch.buffer) glGenBuffersARB(1, &batch.buffer);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, batch.buffer);
        glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertices.size() * sizeof(PlaneBatchVertex)),
                        vertices.data(), GL_STATIC_DRAW_ARB);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

        // The pictures, texel for texel, as the layers of one texture.
        std::vector<std::uint8_t> texels(static_cast<size_t>(size * size * 4 * count));
        for (int q = 0; q < count; ++q) {
            glBindTexture(GL_TEXTURE_2D, batch.textures[static_cast<size_t>(q)]);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texels[static_cast<size_t>(size * size * 4 * q)]);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!batch.arrayTexture) glGenTextures(1, &batch.arrayTexture);
        glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, batch.arrayTexture);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_R, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexImage3D(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_RGBA8, size, size, count, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, 0);
    }
}

int drawPlaneBatch(const Forest::PlaneBatch& batch) {
    const int quads = static_cast<int>(batch.textures.size());
    if (quads == 0 || !batch.arrayTexture) return 0;
    planeBatches.bind();
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, batch.arrayTexture);
    if (planeBatchSampler != -1) glUniform1iARB(planeBatchSampler, 0);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glDisable(GL_CULL_FACE);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, batch.buffer);
    glVertexPointer(3, GL_FLOAT, sizeof(PlaneBatchVertex), nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glTexCoordPointer(3, GL_FLOAT, sizeof(PlaneBatchVertex), reinterpret_cast<const void*>(12));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 6 * quads);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, 0);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    planeBatches.unbind();
    return 1;
}

TubeMesh& branchMesh() { return branchTube; }
LeafQuad& leafQuad() { return quad; }
BranchProgram& branchProgram() { return branches; }
LeafProgram& leafProgram() { return leaves; }
ShaderProgram& planeProgram() { return planes; }
ShaderProgram& planeBatchProgram() { return planeBatches; }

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

void buildForestPrograms() {
    branches.program.buildNamed("branch");
    const ShaderProgram& b = branches.program;
    branches.W = b.uniformLocation("W");
    branches.lp = b.uniformLocation("lp");
    branches.c = b.uniformLocation("c");
    branches.il = b.uniformLocation("il");
    branches.nP = b.uniformLocation("nP");
    branches.P = b.uniformLocation("P");
    branches.t = b.uniformLocation("t");

    leaves.program.buildNamed("leaf");
    const ShaderProgram& l = leaves.program;
    leaves.W = l.uniformLocation("W");
    leaves.LP = l.uniformLocation("LP");
    leaves.P = l.uniformLocation("P");
    leaves.N = l.uniformLocation("N");
    leaves.t = l.uniformLocation("t");

    planes.buildNamed("plane");
    planeSampler = planes.uniformLocation("t");
    planeBatches.buildNamed("planeBatch");
    planeBatchSampler = planeBatches.uniformLocation("t");
}

bool setupForest(Forest& forest, const Vector3& sunPosition, const Terrain* terrain,
                 const unsigned char* speciesBytes, std::size_t speciesSize) {
    randomSeed(kForestSeed);
    forest.treeCount = kTreeCount;
    forest.speciesCount = kSpeciesCount;
    forest.trees.reset(new TreePartNode[kTreeCount]);
    forest.seeds.assign(kTreeCount, 0);
    forest.treeSpecies.assign(kTreeCount, 0);
    for (std::uint32_t i = 0; i < kTreeCount; ++i) {
        forest.seeds[i] = static_cast<std::uint32_t>(random01() * 10000.0f);
        forest.treeSpecies[i] = i % forest.speciesCount;
    }
    forest.species.reset(new SpeciesNode[kSpeciesCount]);
    forest.instanceCount = 0;
    forest.grown = false;

    // A damaged species leaves the forest empty; the film plays on without it.
    if (!readSpeciesFromMemory(speciesBytes, speciesSize, forest.species[0])) return false;

    buildForestPrograms();

    std::printf("init branchmesh\n");
    makeTubeMesh(branchTube, 10, 5);
    makeIndexedTube(branchTube, branchTubeIndexed);

    std::printf("init foliagemesh\n");
    quad.vertices = leafQuadVertices();
    quad.vertexCount = 6;
    if (!quad.buffer) glGenBuffersARB(1, &quad.buffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, quad.buffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, 6 * sizeof(LitTexturedVertex), quad.vertices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

    std::printf("clear TextureList\n");
    textureList().clear();

    // The captures draw into the frame buffer's corner with their own
    // matrices and clear colour; the loading screen gets its own back.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    GLfloat clearColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);

    for (std::uint32_t i = 0; i < forest.speciesCount; ++i) {
        randomSeed(forest.seeds[i]);
        SpeciesNode& species = forest.species[forest.treeSpecies[i]];
        std::printf("pregenerate\n");
        pregenerate(species);
        std::printf("generate\n");
        generate(species, forest.trees[i], Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), 1.0f);
        for (int level = 0; level < 3; ++level) {
            std::printf("init planeapproximation%d\n", level);
            makePlaneApproximations(forest.trees[i], sunPosition, level, 0);
        }
    }
    forest.planeBatches.assign(forest.treeCount, {});
    for (std::uint32_t i = 0; i < forest.speciesCount; ++i) makePlaneBatches(forest.trees[i], forest.planeBatches[i]);

    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    forest.instanceCount = kInstanceCount;
    forest.instanceTree.assign(kInstanceCount, 0);
    forest.instanceMatrices.assign(kInstanceCount, identityMatrix4);
    forest.instanceInside.assign(kInstanceCount, 0);
    for (std::uint32_t j = 0; j < kInstanceCount; ++j) {
        const float angle = randomRange(-6.2831855f, 6.2831855f);
        Matrix4 m = identityMatrix4 * Matrix4::rotation(angle, Vector3(0.0f, 0.0f, 1.0f));
        forest.instanceTree[j] = 0;
        const float x = randomRange(-2000.0f, 2000.0f) - 2198.0f;
        const float y = randomRange(-1000.0f, 1000.0f) - 1581.0f;
        m[12] = x;
        m[13] = y;
        if (terrain) m[14] = terrain->heightAt(x, y);
        forest.instanceMatrices[j] = m;
    }
    forest.grown = true;
    return true;
}

int drawTreeBranches(TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix, int maxDepth, int depth,
                     bool cullBackFaces) {
    int calls = 0;
    if (branchTubeIndexed.indexCount) {
        bindLitTextured(branchTubeIndexed.vertexBuffer);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, branchTubeIndexed.indexBuffer);
    } else {
        bindLitTextured(branchTube.buffer);
    }
    if (cullBackFaces) glEnable(GL_CULL_FACE);
    branches.program.textureUnitCounter = 0;
    glUseProgramObjectARB(branches.program.program);
    if (branches.program.program) {
        glUniformMatrix4fvARB(branches.W, 1, GL_FALSE, instanceMatrix.data());
        glUniform3fvARB(branches.lp, 1, &sun.x);
        glUniform3fvARB(branches.c, 1, &kBarkColour.x);
        glUniform1iARB(branches.il, 1);
        calls += drawBranches(root, maxDepth, depth);
    }
    glUseProgramObjectARB(0);
    glDisable(GL_CULL_FACE);
    unbindLitTextured();
    return calls;
}

int drawTreeLeaves(TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix, int maxDepth, int depth) {
    int calls = 0;
    // Far trees stop above the leaves: nothing to set up for them.
    if (!hasKindAbove(root, 1, maxDepth, depth)) return calls;
    bindLitTextured(quad.buffer);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    leaves.program.textureUnitCounter = 0;
    glUseProgramObjectARB(leaves.program.program);
    if (leaves.program.program) {
        glUniformMatrix4fvARB(leaves.W, 1, GL_FALSE, instanceMatrix.data());
        glUniform3fvARB(leaves.LP, 1, &sun.x);
        GLuint boundTexture = 0;
        calls += drawLeaves(root, maxDepth, depth, boundTexture);
    }
    glUseProgramObjectARB(0);
    glDisable(GL_ALPHA_TEST);
    unbindLitTextured();
    return calls;
}

int drawTree(TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix, int maxDepth, int depth) {
    // Nothing of the tree lies above the limit: no state to set either.
    if (maxDepth >= 0 && depth == maxDepth) return 0;
    const int calls = drawTreeBranches(root, sun, instanceMatrix, maxDepth, depth, false);
    return calls + drawTreeLeaves(root, sun, instanceMatrix, maxDepth, depth);
}

int forestLevel(float d2, float detailDistance, int forcedLevel, float levelScale, int maxLevel, int minLevel) {
    int level;
    if (forcedLevel >= 0) {
        level = forcedLevel;
    } else {
        // Compared as a float first: a camera right at a tree gives infinity.
        const float q = levelScale / d2;
        level = q >= static_cast<float>(maxLevel) ? maxLevel : static_cast<int>(q);
        if (level < minLevel) level = minLevel;
    }
    if (d2 > detailDistance * detailDistance) level = 0;
    return level;
}

void selectForestInstances(Forest& forest, const Frustum& frustum, const Vector3& camera, float detailDistance,
                           float farDistance, bool skipInside, int forcedLevel, float levelScale, int maxLevel,
                           int minLevel, std::vector<ForestDraw>& out) {
    out.clear();
    const std::uint32_t count = std::min<std::uint32_t>(forest.instanceCount,
                                                        static_cast<std::uint32_t>(forest.instanceMatrices.size()));
    if (forest.instanceInside.size() < count) forest.instanceInside.resize(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (skipInside && forest.instanceInside[i]) continue;
        const Matrix4& m = forest.instanceMatrices[i];
        const Vector3 centre(m[12], m[13], m[14]);
        const int test = frustum.testSphere(Vector4(centre, kInstanceRadius));
        if (test == kSphereOutside) continue;
        if (test == kSphereInside) forest.instanceInside[i] = 1;
        const float d2 = (centre - camera).lengthSquared();
        if (d2 > farDistance * farDistance) continue;
        out.push_back({i, forestLevel(d2, detailDistance, forcedLevel, levelScale, maxLevel, minLevel)});
    }
}

ForestDrawStats drawForest(Forest& forest, const Matrix4& view, const Matrix4& projection, const Vector3& sun,
                           const Vector3& camera, float detailDistance, float farDistance, bool skipInside,
                           int forcedLevel, float levelScale, int maxLevel, int minLevel) {
    ForestDrawStats stats;
    if (!forest.grown) return stats;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
    const Frustum frustum(identityMatrix4, view, projection);

    static std::vector<ForestDraw> draws;
    selectForestInstances(forest, frustum, camera, detailDistance, farDistance, skipInside, forcedLevel, levelScale,
                          maxLevel, minLevel, draws);
    // Nearest trees first: the depth test then turns away the hidden parts
    // of the trees behind them before their fragments are shaded.
    auto distance2 = [&](const ForestDraw& d) {
        const Matrix4& m = forest.instanceMatrices[d.instance];
        return (Vector3(m[12], m[13], m[14]) - camera).lengthSquared();
    };
    std::stable_sort(draws.begin(), draws.end(),
                     [&](const ForestDraw& a, const ForestDraw& b) { return distance2(a) < distance2(b); });
    for (const ForestDraw& draw : draws) {
        const Matrix4& m = forest.instanceMatrices[draw.instance];
        std::uint32_t treeIndex = forest.instanceTree[draw.instance];
        if (treeIndex >= forest.treeCount) treeIndex = 0;
        TreePartNode& tree = forest.trees[treeIndex];
        glLoadMatrixf((view * m).data());
        ++stats.instances;
        if (draw.level > 2) {
            stats.drawCalls += drawTree(tree, sun, m, -1, 0);
        } else {
            stats.drawCalls += drawTree(tree, sun, m, draw.level, 0);
            // The planes of the level, all in one draw call.
            if (treeIndex < forest.planeBatches.size()) {
                stats.drawCalls += drawPlaneBatch(forest.planeBatches[treeIndex][static_cast<size_t>(draw.level)]);
            }
        }
    }
    glDisable(GL_CULL_FACE);
    return stats;
}
