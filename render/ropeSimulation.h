#pragma once
// Power cables simulated on the graphics card. Every rope is one texel row of
// float textures and every point of a rope one texel: a full-screen pass
// integrates the points (Verlet with damping and gravity), further passes
// relax the links between neighbours and keep the points above the ground,
// and the result is read back into a vertex buffer the ropes are drawn from
// as lines. A mask texture says per point which links hold and whether the
// point may move, so a rope is cut by editing two of its texels.
//
// The passes draw full-screen quads: the caller keeps identity modelview and
// projection matrices in force around step().

#include <cstdint>
#include <vector>

#include "gl/oglsl_head.h"
#include "math/vector.h"
#include "render/renderTarget.h"
#include "render/renderVertexArray.h"

// The fixed ends of one rope.
struct RopeAnchor {
    Vector3 start;
    Vector3 end;
};

class RopeSimulation {
public:
    RopeSimulation() = default;
    ~RopeSimulation();
    RopeSimulation(const RopeSimulation&) = delete;
    RopeSimulation& operator=(const RopeSimulation&) = delete;

    // Straight ropes between the anchor pairs (ropeCount of them), with a rest
    // distance of slack times the spacing of rope 0's points; builds the
    // targets, the mask and the three programs. Releases a previous setup.
    void setup(int pointsPerRope, int ropeCount, const RopeAnchor* ropeAnchors, float slack, int iterations);
    // One simulation step; with readBack the final points go to pointBuffer.
    void step(float dt, GLuint heightTexture, float terrainSize, bool readBack);
    // The same as `steps` calls of step(dt, ...) (the last with read-back)
    // right after setup, computed on the processor and then written into
    // the targets and pointBuffer: settling a fresh rope takes hundreds of
    // steps, far cheaper here than as full-screen passes. The ground is read
    // back from heightTexture. Ropes with the same anchors are computed once.
    void settle(int steps, float dt, GLuint heightTexture, float terrainSize);
    // Runs both passes of a step and its read-back once, into a spare target
    // and a spare array of the same formats, and leaves every rope as it
    // was: the driver then has the code for them before the first step.
    void warmUp(GLuint heightTexture);
    // Ropes firstRope .. endRope - 1 as lines, lit by `brightness`.
    void draw(int firstRope, int endRope, float brightness);
    // Replaces mask texel (point, rope). To cut rope r between p and p + 1,
    // write (0.5, 1, 0, 0) at p and (0, 1, 0.5, 0) at p + 1.
    void setMaskTexel(int rope, int point, float r, float g, float b, float a);
    void release();

    // The texture the last step's final pass wrote (what pointBuffer holds
    // after a step with read-back).
    const RenderTarget& finalTarget() const { return targets[3]; }

    GLuint maskTexture = 0;
    std::int32_t pointsPerRope = 0;
    std::int32_t ropeCount = 0;
    // The ropes `step` moves and reads back: the first ones, 0 .. ropesInUse
    // - 1 (all after setup). The others keep their points as they are.
    std::int32_t ropesInUse = 0;
    std::int32_t iterations = 0;
    ShaderProgram verletProgram;
    ShaderProgram constraintProgram;
    ShaderProgram drawProgram;
    float restLength = 0.0f;
    int ring = 2;                              // history target written last
    RenderTarget targets[4];                   // 0..2: the last three states in rotation; 3: scratch
    RenderVertexArray* pointBuffer = nullptr;  // owned
    std::vector<RopeAnchor> anchors;           // rewritten by the pylon animation

    // An anchor that moves further than this in one step has been carried
    // off (the walking pylon's relocations): the rope pieces hanging from it
    // are moved along with it rather than being flung after it.
    static constexpr float kAnchorJump = 50.0f;

private:
    void pinEnds();
    void carryRopesWithJumpedAnchors();
    // Whether the link between points j and j + 1 of rope r holds.
    bool linked(int r, int j) const;
    // Whether the mask lets point j of rope r move.
    bool endFree(int r, int j) const;

    std::vector<float> maskCopy;            // the mask texels, kept for the CPU's questions
    std::vector<RopeAnchor> pinnedAnchors;  // anchors as last written into the targets
    bool pinsWritten = false;               // pinEnds has written every end once since setup
};
