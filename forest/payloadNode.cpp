/*
 * Implements the payload nodes' ownership. append links a child at the end of the list, and each
 * typed addChild creates a child of its own class through it. The destructor and destroyChildren
 * free the links and subtrees. The payload setters copy their source into the node.
 */
#include "forest/payloadNode.h"

#include <cstring>

#include "forest/planeApproximation.h"

// Deleting each child runs its own destructor, freeing its subtree; release is not called here.
PayloadNode::~PayloadNode() {
    for (ChildLink* link = firstChild; link;) {
        ChildLink* next = link->next;
        delete link->child;
        delete link;
        link = next;
    }
}

void PayloadNode::destroyChildren() {
    release();
    for (ChildLink* link = firstChild; link;) {
        ChildLink* next = link->next;
        // Subtrees are emptied depth-first before deletion, so each node in them gets its release.
        link->child->destroyChildren();
        delete link->child;
        delete link;
        link = next;
    }
    firstChild = nullptr;
    childCount = 0;
}

PayloadNode* PayloadNode::addChildWith(const void* payload) {
    PayloadNode* child = addChild();
    child->setPayload(payload);
    return child;
}

PayloadNode* PayloadNode::append(PayloadNode* child) {
    child->parent = this;
    ChildLink* link = new ChildLink{child, nullptr, 0};
    if (!firstChild) {
        firstChild = link;
    } else {
        // Walks the whole list to the last link, so children stay in the order added.
        ChildLink* last = firstChild;
        while (last->next) last = last->next;
        last->next = link;
    }
    ++childCount;
    return child;
}

// Copies exactly 32 bytes, so the source must hold at least that many.
void PayloadNode32::setPayload(const void* source) { std::memcpy(payload, source, sizeof payload); }
PayloadNode32* PayloadNode32::addChild() { return static_cast<PayloadNode32*>(append(new PayloadNode32)); }

void PayloadNode64::setPayload(const void* source) { std::memcpy(payload, source, sizeof payload); }
PayloadNode64* PayloadNode64::addChild() { return static_cast<PayloadNode64*>(append(new PayloadNode64)); }

TreePartNode::TreePartNode() = default;
TreePartNode::~TreePartNode() = default;

void TreePartNode::setPayload(const void* source) { part = *static_cast<const TreePart*>(source); }

void TreePartNode::release() {
    part.points.clear();
    // clear keeps the capacity; shrink_to_fit asks for it back.
    part.points.shrink_to_fit();
    part.radii.clear();
    part.radii.shrink_to_fit();
    planes.reset();
}

TreePartNode* TreePartNode::addChild() { return static_cast<TreePartNode*>(append(new TreePartNode)); }

SpeciesNode::SpeciesNode() { payload_.textureIndex = -1; }

void SpeciesNode::setPayload(const void* source) {
    const SpeciesPayload& from = *static_cast<const SpeciesPayload*>(source);
    // Copy the curves first: `from` may point into this node's own arrays.
    std::vector<float> a, b;
    if (from.curveA && from.curveACount > 0) a.assign(from.curveA, from.curveA + from.curveACount);
    if (from.curveB && from.curveBCount > 0) b.assign(from.curveB, from.curveB + from.curveBCount);
    payload_ = from;
    curveA_ = std::move(a);
    curveB_ = std::move(b);
    // Counts come from the copies: a null array or a count of 0 or below ends as count 0 with a
    // null pointer.
    payload_.curveACount = static_cast<std::int32_t>(curveA_.size());
    payload_.curveBCount = static_cast<std::int32_t>(curveB_.size());
    payload_.curveA = curveA_.empty() ? nullptr : curveA_.data();
    payload_.curveB = curveB_.empty() ? nullptr : curveB_.data();
}

SpeciesNode* SpeciesNode::addChild() { return static_cast<SpeciesNode*>(append(new SpeciesNode)); }
