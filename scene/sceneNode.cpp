/*
 * Plays key-frame animation over a tree of scene nodes and draws the tree with fixed-function GL.
 * wrapClock turns a clock into a looped key index and a fraction. skinningKeys picks the two keys
 * a skinned mesh blends within its key range, and drawingKey picks the single key a node is drawn
 * with. setTime walks the tree; update skins each SkinnedMeshNode on the processor and rewrites
 * the position and normal parts of its vertex buffer; draw descends the tree and sums the
 * triangles drawn. The planar buffer layout that setGeometry builds is what both drawMesh's
 * pointers and update's upload rely on.
 */
#include "scene/sceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/extensions.h"
#include "gl/glObjects.h"
#include "gl/passState.h"

namespace {

// floor(t) mod n in 0 .. n - 1 and the fraction t - floor(t), for any finite
// t; a non-finite clock plays key 0.
void wrapClock(double t, int n, int& index, float& fraction) {
    // With n <= 0 there is no key to wrap into. Returning key 0 keeps callers indexing at the
    // start of their arrays.
    if (!std::isfinite(t) || n <= 0) {
        index = 0;
        fraction = 0.0f;
        return;
    }
    const double whole = std::floor(t);
    // For example, t = -1.25 gives whole = -2 and fraction 0.75. With n = 4, fmod gives -2, which
    // wraps to index 2.
    fraction = static_cast<float>(t - whole);
    double m = std::fmod(whole, static_cast<double>(n));
    if (m < 0.0) m += n;
    // The min keeps the index within 0 .. n - 1 however the conversion rounds.
    index = std::min(static_cast<int>(m), n - 1);
}

}  // namespace

KeyBlend skinningKeys(int keyFirst, int keyEnd, int keyCount, int keysPerTime, float time) {
    KeyBlend blend;
    if (keyCount < 1) return blend;
    const int first = std::clamp(keyFirst, 0, keyCount - 1);
    // For example, keyCount 10, first 8 and end 20 give length clamp(12, 1, 2) = 2, so only keys 8
    // and 9 play. An end at or before first gives length 1.
    const int length = std::clamp(keyEnd - first, 1, keyCount - first);
    int k = 0;
    float f = 0.0f;
    // The clock is in keys played. For example, keysPerTime 3 and time 2.5 give 7.5; with length 2
    // that is k = 1 and f = 0.5, so key0 = 9 and key1 wraps back to 8.
    wrapClock(static_cast<double>(keysPerTime) * static_cast<double>(time), length, k, f);
    blend.key0 = first + k;
    blend.key1 = first + (k + 1) % length;
    // With a single key there is no neighbour to blend towards, so f is forced to 0.
    blend.f = keyCount > 1 ? f : 0.0f;
    return blend;
}

int drawingKey(int keyCount, int keysPerTime, float time) {
    // With at most one key, the answer is key 0. This also covers an empty key list.
    if (keyCount <= 1) return 0;
    int k = 0;
    float f = 0.0f;
    wrapClock(static_cast<double>(keysPerTime) * static_cast<double>(time), keyCount, k, f);
    return k;
}

// ---------------------------------------------------------------------------
// SceneNode
// ---------------------------------------------------------------------------

SceneNode::SceneNode(SceneNodeKind kindIn) : kind(kindIn) { children.init(100, 100); }

// Children are owned, so deleting a node deletes its whole subtree.
SceneNode::~SceneNode() {
    for (SceneNode* c : children) delete c;
}

void SceneNode::release() {
    name.clear();
    name.shrink_to_fit();
    keys.clear();
    keys.shrink_to_fit();
}

void SceneNode::setHeader(const ModelHeader& h) {
    header = h;
    // Both clocks start at startTime, so the first setTime measures its delta from the start.
    time = h.startTime;
    previousTime = h.startTime;
}

void SceneNode::setRefs(SceneNode* rootNode, const Matrix4* world, const Matrix4* view, const Matrix4* projection) {
    root = rootNode;
    worldRef = world;
    viewRef = view;
    projectionRef = projection;
}

void SceneNode::setKeys(const Matrix4* keyFrames, int count) {
    header.keyCount = count;
    // header.keyCount keeps the count as passed, while keyCount() counts the stored keys. A
    // negative count stores no keys.
    keys.assign(keyFrames, keyFrames + std::max(count, 0));
}

SceneNode* SceneNode::attach(SceneNode* child) {
    children.push(child);
    child->parent = this;
    return child;
}

SceneNode* SceneNode::findByName(const char* text) {
    if (name == text) return this;
    for (SceneNode* c : children) {
        if (SceneNode* found = c->findByName(text)) return found;
    }
    return nullptr;
}

void SceneNode::setTime(float t) {
    previousTime = time;
    // The delta is taken before time is overwritten, so it spans exactly one setTime call.
    timeDelta = t - time;
    time = t;
    for (SceneNode* c : children) c->setTime(t);
}

void SceneNode::setKeyRange(int first, int end) {
    keyFirst = first;
    keyEnd = end;
    for (SceneNode* c : children) c->setKeyRange(first, end);
}

void SceneNode::clearDrawn() {
    drawn = false;
    for (SceneNode* c : children) c->clearDrawn();
}

Matrix4 SceneNode::drawLocal(const Matrix4& placement) const {
    // A node without keys is drawn at placement as given. Otherwise it uses the looped key of its
    // whole key set, not the skinning range.
    if (keys.empty()) return placement;
    return placement * keys[static_cast<std::size_t>(drawingKey(keyCount(), header.keysPerTime, time))];
}

int SceneNode::drawChildren(const Matrix4& placement, const Matrix4* local, const SceneNode* skipNode, bool once) {
    int triangles = 0;
    // Each child receives the parent's placement rather than the parent's local matrix, because a
    // child's own absolute key frame already holds its full transform.
    for (SceneNode* c : children) triangles += c->draw(placement, local, skipNode, once);
    return triangles;
}

int SceneNode::draw(const Matrix4& placement, const Matrix4* parentLocal, const SceneNode* skipNode, bool once) {
    // A group or bone draws nothing itself and ignores skipNode and once. Its local matrix only
    // feeds parentLocal, which no shown draw reads.
    const Matrix4 local = drawLocal(placement);
    return drawChildren(placement, &local, skipNode, once);
}

void SceneNode::update() {
    for (SceneNode* c : children) c->update();
}

// ---------------------------------------------------------------------------
// MeshNode
// ---------------------------------------------------------------------------

MeshNode::~MeshNode() { MeshNode::release(); }

void MeshNode::release() {
    SceneNode::release();
    interleaved.clear();
    interleaved.shrink_to_fit();
    // Buffers are deleted only if they exist and are then zeroed, so release can run twice, as it
    // does from ~MeshNode after an explicit call.
    if (vertexBuffer) glDeleteBuffersARB(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffersARB(1, &indexBuffer);
    vertexBuffer = 0;
    indexBuffer = 0;
    geometry_ = MeshGeometry();
}

void MeshNode::setGeometry(const MeshGeometry& g) {
    geometry_ = g;
    const std::size_t n = static_cast<std::size_t>(g.vertexCount);
    // positions and normals must already hold at least vertexCount entries; only texCoords is
    // resized to match here.
    geometry_.texCoords.resize(n);  // never filled by the file: zeros

    // The interleaved array holds nine floats per vertex, so vertex 2 starts at float 18.
    interleaved.assign(n * 9, 0.0f);
    for (std::size_t v = 0; v < n; ++v) {
        std::memcpy(&interleaved[9 * v], geometry_.positions[v].data(), 12);
        std::memcpy(&interleaved[9 * v + 3], geometry_.normals[v].data(), 12);
        std::memcpy(&interleaved[9 * v + 6], geometry_.texCoords[v].data(), 12);
    }

    // The planar buffer holds positions, then normals, then texture coordinates. With n = 100,
    // they start at byte 0, 1200 and 2400.
    std::vector<Vector3> planar;
    planar.reserve(3 * n);
    planar.insert(planar.end(), geometry_.positions.begin(), geometry_.positions.begin() + n);
    planar.insert(planar.end(), geometry_.normals.begin(), geometry_.normals.begin() + n);
    planar.insert(planar.end(), geometry_.texCoords.begin(), geometry_.texCoords.begin() + n);

    if (vertexBuffer) glDeleteBuffersARB(1, &vertexBuffer);
    // The old buffer is deleted first, so calling setGeometry again replaces the buffer rather
    // than leaking it.
    vertexBuffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, planar));

    if (indexBuffer) glDeleteBuffersARB(1, &indexBuffer);
    indexBuffer =
        makeBuffer({GL_ELEMENT_ARRAY_BUFFER_ARB,
                    static_cast<GLsizeiptrARB>(3 * sizeof(std::uint16_t) * g.triangleCount), geometry_.indices.data()});
}

void MeshNode::drawMesh() const {
    if (!vertexBuffer || !indexBuffer || geometry_.triangleCount == 0) return;
    const std::size_t n = static_cast<std::size_t>(geometry_.vertexCount);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(0));
    glEnableClientState(GL_VERTEX_ARRAY);
    // The normals' offset equals the byte size of all positions, matching the planar layout from
    // setGeometry.
    glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(sizeof(Vector3) * n));
    glEnableClientState(GL_NORMAL_ARRAY);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glTexCoordPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(2 * sizeof(Vector3) * n));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glDrawElements(GL_TRIANGLES, 3 * geometry_.triangleCount, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(0));
    // Each array is disabled and both buffers are unbound after the draw, so later pointer calls
    // address client memory again.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

// ---------------------------------------------------------------------------
// SkinnedMeshNode
// ---------------------------------------------------------------------------

SkinnedMeshNode::SkinnedMeshNode() : MeshNode(kSkinnedMeshNodeKind) {
    // The block's matrix (bytes 4 .. 67) starts as the identity.
    const Matrix4 identity;
    // Byte 0 stays 0 here, so skinned() is false until something sets it.
    std::memcpy(skinBlock + 4, identity.data(), 64);
}

void SkinnedMeshNode::release() {
    MeshNode::release();
    skinData_ = SkinData();
}

void SkinnedMeshNode::skin() {
    MeshGeometry& g = geometry_;
    const std::size_t n = static_cast<std::size_t>(g.vertexCount);
    // Arrays are resized only on a size change, so steady frames reuse their storage.
    if (g.skinnedPositions.size() != n) g.skinnedPositions.assign(n, Vector3());
    if (g.skinnedNormals.size() != n) g.skinnedNormals.assign(n, Vector3());
    // Without keys, the skinned arrays keep their earlier contents.
    if (keys.empty()) return;

    const KeyBlend keyBlend = skinningKeys(keyFirst, keyEnd, keyCount(), header.keysPerTime, time);
    const Matrix4& own0 = keys[static_cast<std::size_t>(keyBlend.key0)];
    const Matrix4& own1 = keys[static_cast<std::size_t>(keyBlend.key1)];
    const float f = keyBlend.f;

    // Vertices of one bone come in runs: the bone's two matrices are kept
    // while the bone stays the same.
    const SceneNode* cachedBone = nullptr;
    Matrix4 s0, s1;
    const std::size_t boneVertices = skinData_.bones.size();
    for (std::size_t v = 0; v < n; ++v) {
        // A vertex uses no more influences than it has bone pointers. A vertex beyond the skin
        // data counts as having none.
        const int influences = v < skinData_.influenceCounts.size() && v < boneVertices
                                   ? std::min(skinData_.influenceCounts[v], static_cast<int>(skinData_.bones[v].size()))
                                   : 0;
        if (influences <= 0) {
            // A vertex no bone moves stays where it was modelled.
            g.skinnedPositions[v] = g.positions[v];
            g.skinnedNormals[v] = g.normals[v];
            continue;
        }
        for (int j = 0; j < influences; ++j) {
            const SceneNode* bone = skinData_.bones[v][static_cast<std::size_t>(j)];
            const float w = j < static_cast<int>(skinData_.weights[v].size()) ? skinData_.weights[v][j] : 0.0f;
            // The cache is keyed only on the bone pointer. That is enough because key0, key1, own0
            // and own1 stay the same for the whole loop.
            if (bone != cachedBone) {
                // A bone with fewer keys than the mesh holds its last one.
                const int last = bone->keyCount() - 1;
                const Matrix4& b0 = bone->keys[static_cast<std::size_t>(std::min(keyBlend.key0, last))];
                const Matrix4& b1 = bone->keys[static_cast<std::size_t>(std::min(keyBlend.key1, last))];
                // Read right to left: the mesh's own key places the vertex, the inverse bind pose
                // takes it into the bone's rest frame, and the bone's current key moves it.
                const Matrix4 bindInverse = inverse(bone->keys[0]);
                s0 = b0 * bindInverse * own0;
                s1 = b1 * bindInverse * own1;
                cachedBone = bone;
            }
            // A linear blend between the two keys. For example, f = 0.25 takes 75 % of key0's
            // result and 25 % of key1's.
            const Vector3 p = (1.0f - f) * transformPoint(s0, g.positions[v]) + f * transformPoint(s1, g.positions[v]);
            const Vector3 nn =
                (1.0f - f) * transformDirection(s0, g.normals[v]) + f * transformDirection(s1, g.normals[v]);
            // The first influence overwrites the previous frame's value and later ones add to it.
            // The weights are used as given, not renormalised.
            if (j == 0) {
                g.skinnedPositions[v] = w * p;
                g.skinnedNormals[v] = w * nn;
            } else {
                g.skinnedPositions[v] += w * p;
                g.skinnedNormals[v] += w * nn;
            }
        }
    }
}

void SkinnedMeshNode::update() {
    skin();
    if (vertexBuffer && geometry_.vertexCount > 0) {
        // The upload writes 12 bytes per vertex: positions at offset 0 and normals right after
        // them, as in setGeometry's planar layout. The texture coordinates after these are left
        // untouched.
        const GLsizeiptrARB size = static_cast<GLsizeiptrARB>(12 * geometry_.vertexCount);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
        glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, size, geometry_.skinnedPositions.data());
        glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, size, size, geometry_.skinnedNormals.data());
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    }
    // The children are skinned after this mesh, through the base walk.
    SceneNode::update();
}

int SkinnedMeshNode::draw(const Matrix4& placement, const Matrix4* parentLocal, const SceneNode* skipNode, bool once) {
    const Matrix4 local = drawLocal(placement);
    // Under once, a mesh already drawn is skipped, but its children are still visited.
    if (once && drawn) return drawChildren(placement, &local, skipNode, once);
    drawn = true;
    // skipNode is still marked drawn above, so under once it stays undrawn until the next
    // clearDrawn.
    if (this == skipNode) return drawChildren(placement, &local, skipNode, once);

    // The modelview is rebuilt from the view alone, replacing whatever the caller had loaded.
    loadModelview(viewRef ? *viewRef : identityMatrix4);
    // Skinned vertices are already in model space.
    multiplyModelview(skinned() ? placement : local);
    drawMesh();
    // The result is this mesh's triangles plus whatever its subtree draws.
    return geometry_.triangleCount + drawChildren(placement, &local, skipNode, once);
}
