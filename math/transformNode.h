#pragma once
// A node of a transform hierarchy. Parents own their children.

#include <memory>
#include <vector>

#include "math/matrix.h"

class TransformNode {
public:
    TransformNode() = default;
    TransformNode(const TransformNode&) = delete;
    TransformNode& operator=(const TransformNode&) = delete;

    // Appends a new child with an identity local matrix and returns it; the
    // pointer stays valid as long as this node lives.
    TransformNode* addChild();

    // Parent's world matrix times the local one (parent applied last),
    // re-evaluated up the chain on every call.
    Matrix4 worldMatrix() const;

    TransformNode* parent = nullptr;
    std::vector<std::unique_ptr<TransformNode>> children;
    Matrix4 local;
};
