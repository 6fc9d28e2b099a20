#pragma once
// The power pylon: eleven lattice towers (two legs and three cross-arms, each
// arm a middle beam and two tapered tips), the skeleton that lets the falling
// pylon bend, and the bounding sphere the culling tests.

#include "math/transformNode.h"
#include "math/vector.h"
#include "render/latticeTower.h"

class Mesh;

constexpr int kPylonPartCount = 11;

struct PylonPart {
    TowerShape shape;
    float angle = 0.0f;  // turn about the y axis (0: none)
    Vector3 translation;
};

// The parts as they are built, in order.
extern const PylonPart pylonParts[kPylonPartCount];

// Builds the eleven towers, turns and moves them into place and binds the two
// legs' middle and lower bands to bones 1 to 4 (everything else follows the
// root). buildPylonGeometry stays on the processor; buildPylonModel also
// creates the index buffers and uploads the vertices.
void buildPylonGeometry(Mesh parts[kPylonPartCount]);
void buildPylonModel(Mesh parts[kPylonPartCount]);

// Two children of the root, then one child of each: bones 1..4 of the palette.
void buildPylonSkeleton(TransformNode& root, TransformNode* bones[4]);

// Centre = mean of all vertex positions, radius = largest distance from it.
Vector4 pylonBoundingSphere(const Mesh parts[kPylonPartCount]);

// The smallest box along the model's axes that holds a part's vertices.
struct PartBox {
    Vector3 min, max;
};
// The box of every part, in the model's coordinates (the pylon at rest).
void pylonPartBoxes(const Mesh parts[kPylonPartCount], PartBox boxes[kPylonPartCount]);
