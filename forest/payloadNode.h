#pragma once
// Payload nodes: plain tree nodes with a fixed payload and a singly linked
// list of children, kept in the order they were added. Four classes share
// five virtual operations:
//   setPayload (source), release (), destroyChildren (), addChild (),
//   addChildWith (payload).
// addChild always makes a node of the receiver's own class. A node owns its
// links, its children and what its payload points to.
//
// PayloadNode32 and PayloadNode64 carry raw bytes. TreePartNode (a branch or
// a leaf cluster of a generated tree) and SpeciesNode (one level of a tree
// species) carry typed payloads whose arrays they own: copying a payload in
// always copies the arrays, so two nodes never share one.

#include <cstdint>
#include <memory>
#include <vector>

#include "math/vector.h"

class PayloadNode;
struct PlaneApproximation;

struct ChildLink {
    PayloadNode* child = nullptr;
    ChildLink* next = nullptr;
    std::int32_t reserved = 0;
};

class PayloadNode {
public:
    PayloadNode() = default;
    PayloadNode(const PayloadNode&) = delete;
    PayloadNode& operator=(const PayloadNode&) = delete;
    // Frees the children (and their links) with the node.
    virtual ~PayloadNode();

    // Replaces the payload by the one `source` points to (the class's own
    // payload type).
    virtual void setPayload(const void* source) = 0;
    // Frees what the payload owns (nothing for the byte payloads).
    virtual void release() {}
    // release (), then frees every child with its subtree, in list order.
    virtual void destroyChildren();
    // A new node of the receiver's class, appended to its children.
    virtual PayloadNode* addChild() = 0;
    // addChild, then setPayload of the child from `payload`.
    virtual PayloadNode* addChildWith(const void* payload);

    ChildLink* firstChild = nullptr;
    PayloadNode* parent = nullptr;
    std::int32_t childCount = 0;

protected:
    // Hangs `child` behind the last link and makes the receiver its parent.
    PayloadNode* append(PayloadNode* child);
};

// Visits the children of `node` in list order.
template <typename Node, typename F>
void forEachChild(Node& node, F&& f) {
    for (ChildLink* link = node.firstChild; link; link = link->next) f(static_cast<Node&>(*link->child));
}

class PayloadNode32 : public PayloadNode {
public:
    void setPayload(const void* source) override;
    PayloadNode32* addChild() override;
    unsigned char payload[32] = {};
};

class PayloadNode64 : public PayloadNode {
public:
    void setPayload(const void* source) override;
    PayloadNode64* addChild() override;
    unsigned char payload[64] = {};
};

// A branch (kind 0: a polyline with radii) or a leaf cluster (kind 1: origin,
// length axis, width axis and normal) of a generated tree.
struct TreePart {
    std::int32_t kind = 0;
    std::int32_t textureIndex = -1;  // into the TextureList, -1 for none
    std::vector<Vector3> points;
    std::vector<float> radii;  // empty for a leaf cluster
    std::int32_t count = 0;    // entries in points
    Vector3 normal;
};

class TreePartNode : public PayloadNode {
public:
    TreePartNode();
    ~TreePartNode() override;
    // `source` is a TreePart; its arrays are copied.
    void setPayload(const void* source) override;
    // Frees the points and radii and the three plane approximations.
    void release() override;
    TreePartNode* addChild() override;

    TreePart part;
    // The three plane approximations of the subtree (their geometry; the
    // pictures they carry are kept beside the tree), null until made.
    std::unique_ptr<PlaneApproximation[]> planes;
};

// One level of a tree species. The curves are copied in, never shared.
struct SpeciesPayload {
    std::int32_t kind = 0;
    std::int32_t textureIndex = -1;
    const float* curveA = nullptr;
    std::int32_t curveACount = 0;
    const float* curveB = nullptr;
    std::int32_t curveBCount = 0;
    float p[8] = {};  // p0 .. p7
    std::int32_t p8 = 0, p9 = 0;
};

class SpeciesNode : public PayloadNode {
public:
    SpeciesNode();
    // `source` is a SpeciesPayload: its curves are copied into the node's
    // own arrays (left null when a count is 0).
    void setPayload(const void* source) override;
    SpeciesNode* addChild() override;

    // The level; curveA / curveB point into the node's own arrays.
    const SpeciesPayload& payload() const { return payload_; }
    void setTextureIndex(std::int32_t index) { payload_.textureIndex = index; }

private:
    SpeciesPayload payload_;
    std::vector<float> curveA_, curveB_;
};
