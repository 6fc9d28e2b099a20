#pragma once
// Scene nodes: named, animated transform nodes with key-frame matrices and a
// growable array of children. A model file (scene/modelLoader.h) builds a tree
// of them; the birds are such a tree, rooted in "Scene Root".
//
//   SceneNode         a group node (kind 0) or a bone (kind 3): key frames only
//   MeshNode          (kind 2) a mesh in planar GL buffers, drawn with a key frame
//   SkinnedMeshNode   (kind 4) a mesh whose vertices follow their bones, skinned
//                     on the processor every update
//
// Key frames are absolute: each is the node's transform in model space. A
// skinned vertex is moved by its bone's key frame times the inverse of the
// bone's key frame 0 (the bind pose), blended between two neighbouring keys.
// Children are owned by their parent; trees live until the program ends.

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "math/growArray.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "scene/modelFormat.h"

enum SceneNodeKind : std::int32_t {
    kGroupNodeKind = 0,
    kMeshNodeKind = 2,
    kBoneKind = 3,
    kSkinnedMeshNodeKind = 4,
};

// The key frames one moment of animation plays: key0 blended towards key1 by f.
struct KeyBlend {
    int key0 = 0;
    int key1 = 0;
    float f = 0.0f;
};

// Which keys the skinning plays at `time` over the range first .. end - 1 of
// keyCount keys (keyCount >= 1). The clock runs at keysPerTime keys per unit;
// with one key there is no blend. A range reaching past the last key, or
// starting beyond it, is held within the keys that exist, and a time before
// 0 wraps around the range like any other.
KeyBlend skinningKeys(int keyFirst, int keyEnd, int keyCount, int keysPerTime, float time);
// The key a node is drawn with at `time`: the whole key set, looped.
int drawingKey(int keyCount, int keysPerTime, float time);

class SceneNode {
public:
    explicit SceneNode(SceneNodeKind kind = kGroupNodeKind);
    virtual ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // Frees what the node owns besides its children (name, key frames and,
    // in the mesh classes, geometry, buffers and skin data).
    virtual void release();
    // Draws the subtree placed by `placement`; returns the triangles drawn.
    // parentLocal is handed down the tree and not read. skipNode is not drawn
    // (its children are). With `once`, a mesh already marked drawn since the
    // last clearDrawn is not drawn again.
    virtual int draw(const Matrix4& placement, const Matrix4* parentLocal, const SceneNode* skipNode, bool once);
    // Skins the meshes of the subtree for their current time.
    virtual void update();

    void setName(const char* text) { name = text; }
    // Stores the header and starts the clock at its startTime.
    void setHeader(const ModelHeader& h);
    void setRefs(SceneNode* rootNode, const Matrix4* world, const Matrix4* view, const Matrix4* projection);
    void setKeys(const Matrix4* keyFrames, int keyCount);
    // Appends a child and makes the receiver its parent; returns the child.
    SceneNode* attach(SceneNode* child);
    // Depth-first pre-order, the receiver first; exact name match or null.
    SceneNode* findByName(const char* text);
    // For the subtree: previousTime = time, timeDelta = t - time, time = t.
    void setTime(float t);
    void setKeyRange(int first, int end);
    void clearDrawn();
    void setDrawn(bool d) { drawn = d; }
    bool isDrawn() const { return drawn; }
    SceneNodeKind kindTag() const { return kind; }
    int keyCount() const { return static_cast<int>(keys.size()); }
    int childCount() const { return static_cast<int>(children.count()); }
    SceneNode* child(int i) const { return children[static_cast<std::uint32_t>(i)]; }

    int keyFirst = 0, keyEnd = 0;
    std::string name;
    SceneNode* parent = nullptr;
    std::vector<Matrix4> keys;
    ModelHeader header;
    float time = 0.0f, previousTime = 0.0f, timeDelta = 0.0f;
    SceneNode* root = nullptr;  // the model's root as known when the node was made
    const Matrix4* worldRef = nullptr;
    const Matrix4* viewRef = nullptr;
    const Matrix4* projectionRef = nullptr;
    bool drawn = false;
    GrowArray<SceneNode*> children;

protected:
    // placement times the key frame this node is drawn with.
    Matrix4 drawLocal(const Matrix4& placement) const;
    int drawChildren(const Matrix4& placement, const Matrix4* local, const SceneNode* skipNode, bool once);

private:
    SceneNodeKind kind;
};

// Vertex data of a mesh; the skinned arrays are filled by skinning.
struct MeshGeometry {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector3> texCoords;  // three floats per vertex (zeros)
    std::vector<Vector3> skinnedPositions;
    std::vector<Vector3> skinnedNormals;
    int vertexCount = 0;
    std::vector<std::uint16_t> indices;  // three per triangle
    int triangleCount = 0;
};

class MeshNode : public SceneNode {
public:
    MeshNode() : SceneNode(kMeshNodeKind) {}
    ~MeshNode() override;
    void release() override;

    const MeshGeometry& geometry() const { return geometry_; }
    // Stores the geometry and (re)creates the buffers: planar, all positions,
    // then all normals, then all texture coordinates; 16-bit indices.
    void setGeometry(const MeshGeometry& g);

    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    std::vector<float> interleaved;  // position, normal, texture coordinate per vertex

protected:
    explicit MeshNode(SceneNodeKind kindIn) : SceneNode(kindIn) {}
    // Issues the mesh's triangles with the modelview already set.
    void drawMesh() const;
    MeshGeometry geometry_;
};

// Per vertex: its influences (bone and weight).
struct SkinData {
    std::vector<int> influenceCounts;
    std::vector<std::vector<float>> weights;
    std::vector<std::vector<SceneNode*>> bones;  // filled by resolveBones
    std::vector<std::vector<std::string>> boneNames;
};

class SkinnedMeshNode : public MeshNode {
public:
    SkinnedMeshNode();
    ~SkinnedMeshNode() override = default;
    void release() override;
    int draw(const Matrix4& placement, const Matrix4* parentLocal, const SceneNode* skipNode, bool once) override;
    // Skins the mesh, uploads the skinned positions and normals, then the children.
    void update() override;

    // Moves the vertices for the current time into skinnedPositions and
    // skinnedNormals (no GL).
    void skin();

    const SkinData& skinData() const { return skinData_; }
    void setSkinData(const SkinData& s) { skinData_ = s; }
    SkinData& skinDataForResolve() { return skinData_; }
    bool skinned() const { return skinBlock[0] != 0; }

    std::uint8_t skinBlock[kModelSkinBlockSize] = {};

private:
    SkinData skinData_;
};
