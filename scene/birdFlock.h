#pragma once
// The flock: fifty copies of one bird model, each with its own placement,
// animation time and key range. Birds that sit on the simulated cables take
// their positions from the cables' points.

#include <cstdint>
#include <vector>

#include "math/frustum.h"
#include "math/matrix.h"
#include "render/pylonModel.h"
#include "scene/sceneNode.h"

class RopeSimulation;

struct BirdFlock {
    static constexpr int kBirdCount = 50;

    // n birds, each with an identity placement, on rope 0, at rest.
    void reset(int n);

    int birdCount = 0;
    std::vector<Matrix4> birdMatrices;       // placement; forward is minus its first column
    std::vector<std::int32_t> birdRope;      // the rope a bird sits on
    std::vector<float> birdRopeParam;        // where along it: 0 first point, 1 last
    std::vector<float> birdTime;             // animation time of the model
    std::vector<float> birdDelay;            // start delay, in half timeline units
    std::vector<std::uint8_t> birdBodyOnly;  // drawn without its wings (until it flies)
    std::vector<std::uint8_t> birdOnRope;    // still on its rope: plays keys 0 to 4, else 3 and 4
    bool birdsPerched = false;               // the birds follow their ropes every frame
};

// The radius around the model's origin that holds every vertex of the tree
// in every key frame (a blend of two key frames stays inside it too). Poses
// the model key frame by key frame: set its key range and time afterwards.
float modelBoundRadius(SceneNode* root);

// Draws every bird of the flock with the one shared model (its body node "X"
// alone while a bird sits), re-timing and re-skinning the model per bird, in
// dark grey with the GL state the caller set. Returns the triangles drawn.
// With a frustum, a bird whose sphere of `boundRadius` (model units, scaled
// by its placement) lies wholly outside it is neither skinned nor drawn.
int drawBirds(SceneNode* root, const BirdFlock& flock, const Frustum* frustum = nullptr, float boundRadius = 0.0f);

// The box around the spheres drawBirds tests of every bird it would draw;
// false when there is none.
bool birdsBox(const BirdFlock& flock, const Frustum* frustum, float boundRadius, PartBox& box);

// Moves each bird's translation to its place along its rope, from the rope
// points the last simulation step read back (mapped read-only). Birds on a
// rope the simulation does not have are left where they are.
void placeBirdsOnRopes(const RopeSimulation& ropes, BirdFlock& flock);
