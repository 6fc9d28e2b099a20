#pragma once
// Builds a tree of scene nodes from a model file held in memory
// (scene/modelFormat.h): one node per record, meshes in GL buffers with
// normals computed from their triangles, skinned vertices linked to their
// bones. Needs a current GL context.

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene/modelFormat.h"
#include "scene/sceneNode.h"

// The root of the model's tree, or null when the bytes are not a sound model
// (then one line saying what is wrong is printed and nothing is built). Every
// node keeps the three matrix pointers (drawing reads the view).
SceneNode* loadModel(const std::uint8_t* data, std::size_t length, const Matrix4* worldRef, const Matrix4* viewRef,
                     const Matrix4* projectionRef);

// The node for one record (without its children), as the loader builds it:
// key frames, name, header, references; for a mesh its geometry with normals
// and, when skinned, one influence of weight 1 per vertex named after its
// bone. Exposed for the tests.
SceneNode* buildNode(const ModelRecord& record, SceneNode* rootNode, const Matrix4* worldRef, const Matrix4* viewRef,
                     const Matrix4* projectionRef);

// Links every skinned vertex below `node` to the bone named for it, looked up
// from `root`; influences whose bone does not exist are dropped. The meshes'
// buffers are made anew.
void resolveBones(SceneNode* root, SceneNode* node);

// A key frame from its twelve halves: three columns of the 3x3 part, then the
// translation.
Matrix4 keyFrameFromHalves(const std::uint16_t* halves);
