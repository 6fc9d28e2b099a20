/*
 * Builds a tree of transforms in which parents own their children; a world matrix is composed on
 * demand by walking parent pointers to the root.
 */
#include "math/transformNode.h"

TransformNode* TransformNode::addChild() {
    children.push_back(std::make_unique<TransformNode>());
    TransformNode* child = children.back().get();
    child->parent = this;
    return child;
}

Matrix4 TransformNode::worldMatrix() const {
    if (!parent) return local;
    return parent->worldMatrix() * local;
}
