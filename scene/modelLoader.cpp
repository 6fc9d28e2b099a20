/*
 * Turns model bytes into a tree of scene nodes. loadModel parses the bytes with parseModel, then
 * buildTree walks the records depth first, making each node with buildNode and attaching its
 * children in file order. resolveBones then runs over the finished tree, replacing each skinned
 * vertex's bone name with the node found under that name. buildNode decodes key frames from
 * halves, scales the byte positions and computes normals; bone lookup has to wait until the whole
 * tree is built, because a bone may be anywhere in it.
 */
#include "scene/modelLoader.h"

#include <cstdio>

// The sixteen values go in column by column: each 3x3 column gets 0 in its fourth row, and the
// translation column gets 1.
Matrix4 keyFrameFromHalves(const std::uint16_t* h) {
    float v[12];
    for (int i = 0; i < 12; ++i) v[i] = halfToFloat(h[i]);
    return Matrix4({v[0], v[1], v[2], 0.0f, v[3], v[4], v[5], 0.0f, v[6], v[7], v[8], 0.0f, v[9], v[10], v[11], 1.0f});
}

namespace {

// Per-vertex normals: each triangle (i0, i1, i2) adds cross(e1, e2) of its
// two unit edges e1 = i0 -> i1, e2 = i1 -> i2 to its three vertices; the sums
// are averaged and made unit length. A vertex no triangle uses keeps (0, 0, 0).
void computeNormals(MeshGeometry& g) {
    const std::size_t n = static_cast<std::size_t>(g.vertexCount);
    g.normals.assign(n, Vector3());
    std::vector<int> counts(n, 0);
    for (int t = 0; t < g.triangleCount; ++t) {
        const std::uint16_t i0 = g.indices[3 * t], i1 = g.indices[3 * t + 1], i2 = g.indices[3 * t + 2];
        // Because both edges are unit length, the length of their cross product is the sine of the
        // angle at i1, so a triangle adds more to its vertices the nearer that angle is to a right
        // angle.
        const Vector3 e1 = (g.positions[i1] - g.positions[i0]).normalized();
        const Vector3 e2 = (g.positions[i2] - g.positions[i1]).normalized();
        const Vector3 normal = cross(e1, e2);
        for (std::uint16_t i : {i0, i1, i2}) {
            g.normals[i] += normal;
            ++counts[i];
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        // A vertex no triangle uses is skipped, so it is never normalized and keeps its zero
        // vector.
        if (counts[v] == 0) continue;
        g.normals[v] *= 1.0f / static_cast<float>(counts[v]);
        g.normals[v].normalize();
    }
}

// The first call is made for the top record, so it sets rootHolder, and every later buildNode
// receives the tree's root.
SceneNode* buildTree(const ModelRecord& record, SceneNode*& rootHolder, const Matrix4* worldRef, const Matrix4* viewRef,
                     const Matrix4* projectionRef) {
    SceneNode* node = buildNode(record, rootHolder, worldRef, viewRef, projectionRef);
    if (!rootHolder) rootHolder = node;
    for (const ModelRecord& child : record.children) {
        node->attach(buildTree(child, rootHolder, worldRef, viewRef, projectionRef));
    }
    return node;
}

}  // namespace

SceneNode* buildNode(const ModelRecord& record, SceneNode* rootNode, const Matrix4* worldRef, const Matrix4* viewRef,
                     const Matrix4* projectionRef) {
    // keyHalves must hold keyCount times 12 values, as the format's records require.
    std::vector<Matrix4> keyFrames(static_cast<std::size_t>(record.header.keyCount));
    for (std::size_t k = 0; k < keyFrames.size(); ++k) {
        keyFrames[k] = keyFrameFromHalves(&record.keyHalves[k * kModelHalvesPerKey]);
    }

    SceneNode* node = nullptr;
    MeshNode* mesh = nullptr;
    SkinnedMeshNode* skinnedMesh = nullptr;
    if (record.type == kModelMesh) {
        if (record.skinned()) {
            skinnedMesh = new SkinnedMeshNode();
            mesh = skinnedMesh;
        } else {
            mesh = new MeshNode();
        }
        node = mesh;
    } else {
        node = new SceneNode(record.type == kModelBone ? kBoneKind : kGroupNodeKind);
    }
    node->setName(record.name.c_str());
    node->setHeader(record.header);
    node->setRefs(rootNode, worldRef, viewRef, projectionRef);
    node->setKeys(keyFrames.data(), static_cast<int>(keyFrames.size()));
    if (!mesh) return node;

    if (skinnedMesh) std::copy(record.skinBlock, record.skinBlock + kModelSkinBlockSize, skinnedMesh->skinBlock);

    MeshGeometry g;
    g.vertexCount = record.vertexCount();
    g.triangleCount = record.triangleCount();
    // For example, a stored 127 with scale 2.0 gives 2.0, and -64 gives about -1.008.
    const float scale = record.scale * (1.0f / 127.0f);
    const std::size_t n = static_cast<std::size_t>(g.vertexCount);
    g.positions.resize(n);
    g.texCoords.assign(n, Vector3());
    for (std::size_t v = 0; v < n; ++v) {
        g.positions[v] = Vector3(record.positions[3 * v] * scale, record.positions[3 * v + 1] * scale,
                                 record.positions[3 * v + 2] * scale);
    }
    g.indices.assign(record.indices.begin(), record.indices.end());
    if (skinnedMesh) {
        SkinData skin;
        // Each skinned vertex starts with a single influence of weight 1, named by its one
        // bone-name byte (byte 'a' gives the name "a"); resolveBones turns these names into nodes
        // later.
        skin.influenceCounts.assign(n, 1);
        skin.weights.assign(n, std::vector<float>{1.0f});
        skin.boneNames.resize(n);
        for (std::size_t v = 0; v < n; ++v) skin.boneNames[v].push_back(std::string(1, record.boneNames[v]));
        skinnedMesh->setSkinData(skin);
    }
    computeNormals(g);
    mesh->setGeometry(g);
    return node;
}

void resolveBones(SceneNode* root, SceneNode* node) {
    if (node->kindTag() == kSkinnedMeshNodeKind) {
        auto* mesh = static_cast<SkinnedMeshNode*>(node);
        if (mesh->skinned()) {
            SkinData skin = mesh->skinData();
            const std::size_t n = skin.influenceCounts.size();
            skin.bones.assign(n, {});
            for (std::size_t v = 0; v < n; ++v) {
                std::vector<std::string> kept;
                std::vector<float> keptWeights;
                for (int j = 0; j < skin.influenceCounts[v]; ++j) {
                    SceneNode* bone = root->findByName(skin.boneNames[v][static_cast<std::size_t>(j)].c_str());
                    // A node that is found but has no key frames is dropped as well.
                    if (!bone || bone->keyCount() == 0) continue;  // no such bone: the influence is dropped
                    skin.bones[v].push_back(bone);
                    kept.push_back(skin.boneNames[v][static_cast<std::size_t>(j)]);
                    keptWeights.push_back(skin.weights[v][static_cast<std::size_t>(j)]);
                }
                // After the loop the counts, names and weights hold only the influences that were
                // kept, so they stay the same length.
                skin.influenceCounts[v] = static_cast<int>(skin.bones[v].size());
                skin.boneNames[v] = kept;
                skin.weights[v] = keptWeights;
            }
            mesh->setGeometry(mesh->geometry());
            mesh->setSkinData(skin);
        }
    }
    // Children are visited after their parent, so every mesh in the tree is covered.
    for (int i = 0; i < node->childCount(); ++i) resolveBones(root, node->child(i));
}

SceneNode* loadModel(const std::uint8_t* data, std::size_t length, const Matrix4* worldRef, const Matrix4* viewRef,
                     const Matrix4* projectionRef) {
    ModelRecord record;
    std::string error;
    // No consumed count is asked for, so any bytes after the tree are ignored.
    if (!parseModel(data, length, record, nullptr, &error)) {
        std::printf("model damaged: %s\n", error.c_str());
        return nullptr;
    }
    SceneNode* root = nullptr;
    buildTree(record, root, worldRef, viewRef, projectionRef);
    // Bones are looked up only now, because findByName searches down from the complete root.
    resolveBones(root, root);
    return root;
}
