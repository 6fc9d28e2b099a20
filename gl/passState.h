#pragma once
// The fixed-function state of one drawing pass, stated in one place.
//
// Every pass of a frame finds the default state below and leaves it behind:
//   - culling off (cull mode GL_BACK, front faces counter-clockwise);
//   - depth test on with GL_LESS, depth writes on;
//   - blending off (GL_ONE, GL_ZERO), alpha test off, stencil test off;
//   - all four colour channels written;
//   - texture unit 0 active, and no 2D or 3D texture bound or enabled on the
//     units the pass used;
//   - the modelview matrix selected, and the projection and modelview
//     matrix stacks one deep (no push left open).
// A pass opens a ScopedPass with what it needs. The draw routines it calls
// change nothing of this on their own: what one needs for a part of its
// drawing only (the terrain's culling, the alpha test of a cut-out quad) it
// sets through a ScopedCapability, which puts back what it found, and
// matrices borrowed for a while go through ScopedMatrices.

#include <GL/gl.h>

#include "math/matrix.h"

struct PassState {
    bool cullFace = false;
    GLenum cullMode = GL_BACK;
    bool depthTest = true;
    GLenum depthFunc = GL_LESS;
    bool depthWrite = true;
    bool blend = false;
    GLenum blendSource = GL_ONE;
    GLenum blendDestination = GL_ZERO;
    bool alphaTest = false;
    bool stencilTest = false;
    bool colourWrite = true;

    bool operator==(const PassState& o) const {
        return cullFace == o.cullFace && cullMode == o.cullMode && depthTest == o.depthTest &&
               depthFunc == o.depthFunc && depthWrite == o.depthWrite && blend == o.blend &&
               blendSource == o.blendSource && blendDestination == o.blendDestination && alphaTest == o.alphaTest &&
               stencilTest == o.stencilTest && colourWrite == o.colourWrite;
    }
    bool operator!=(const PassState& o) const { return !(*this == o); }

    // Builders for the usual departures from the default.
    PassState withBlend(GLenum source, GLenum destination) const {
        PassState s = *this;
        s.blend = true;
        s.blendSource = source;
        s.blendDestination = destination;
        return s;
    }
    PassState withoutDepthWrite() const {
        PassState s = *this;
        s.depthWrite = false;
        return s;
    }
    PassState withoutDepthTest() const {
        PassState s = *this;
        s.depthTest = false;
        return s;
    }
    PassState withCulling(GLenum mode) const {
        PassState s = *this;
        s.cullFace = true;
        s.cullMode = mode;
        return s;
    }
};

// The state every pass finds and leaves behind.
inline const PassState defaultPassState{};

// Sets every field of `state`.
void applyPassState(const PassState& state);
// Reads the state back from the context.
PassState currentPassState();

// Unbinds and switches off the 2D and 3D textures of units 0 .. count - 1 and
// selects unit 0 again. Binding a sampler also enables its target on the
// unit for fixed-function drawing; clearing what a pass bound keeps text and
// other fixed-function drawing after it untextured.
void releaseTextureUnits(int count);
// Number of texture units, from unit 0 up, with a 2D or 3D texture bound or
// enabled: 0 when the units are clean.
int dirtyTextureUnits();

// The fixed-function matrices as every pass finds and leaves them: the
// modelview matrix selected, both stacks one deep.
struct MatrixState {
    GLenum mode = GL_MODELVIEW;
    int projectionDepth = 1;
    int modelviewDepth = 1;

    bool operator==(const MatrixState& o) const {
        return mode == o.mode && projectionDepth == o.projectionDepth && modelviewDepth == o.modelviewDepth;
    }
    bool operator!=(const MatrixState& o) const { return !(*this == o); }
};
inline const MatrixState defaultMatrixState{};
MatrixState currentMatrixState();

// The fixed-function matrices are set only through these (and ScopedMatrices
// below); each leaves the modelview matrix selected.
//
// Loads the projection and modelview matrices.
void loadMatrices(const Matrix4& projection, const Matrix4& modelview);
// Loads the projection matrix alone.
void loadProjection(const Matrix4& projection);
// Loads the modelview matrix alone.
void loadModelview(const Matrix4& modelview);
// Multiplies the modelview matrix by `model` on the right, as the driver
// multiplies (a view loaded first, then the model placed in it).
void multiplyModelview(const Matrix4& model);
// Sets both matrices to the identity: drawing in normalised device
// coordinates (full-screen quads, text at a raster position).
void loadIdentityMatrices();
// Loads the texture matrix of the active texture unit (a texture lookup
// derived from the vertex position, as the shadow receivers use it).
void loadTextureMatrix(const Matrix4& texture);
// Sets the texture matrix of the active texture unit back to the identity.
void resetTextureMatrix();

// Sets one capability (GL_CULL_FACE, GL_ALPHA_TEST, ...) for the lifetime of
// the object and puts back what it found.
class ScopedCapability {
public:
    ScopedCapability(GLenum capability, bool on);
    ~ScopedCapability();
    ScopedCapability(const ScopedCapability&) = delete;
    ScopedCapability& operator=(const ScopedCapability&) = delete;

private:
    GLenum capability_;
    bool found_;
};

// Culls the faces `mode` names (GL_FRONT, GL_BACK) for the lifetime of the
// object and puts back the culling it found.
class ScopedCulling {
public:
    explicit ScopedCulling(GLenum mode);
    ~ScopedCulling();
    ScopedCulling(const ScopedCulling&) = delete;
    ScopedCulling& operator=(const ScopedCulling&) = delete;

private:
    bool found_;
    GLint foundMode_ = GL_BACK;
};

// Keeps the caller's projection and modelview matrices (pushed on their
// stacks) while the scope sets its own; on leaving, pops both and selects the
// matrix that was selected before.
class ScopedMatrices {
public:
    ScopedMatrices();
    ~ScopedMatrices();
    ScopedMatrices(const ScopedMatrices&) = delete;
    ScopedMatrices& operator=(const ScopedMatrices&) = delete;

private:
    GLint mode_ = GL_MODELVIEW;
};

// Applies a pass's state for the lifetime of the object; on leaving, releases
// the first `textureUnits` texture units and restores the default state.
class ScopedPass {
public:
    explicit ScopedPass(const PassState& state = defaultPassState, int textureUnits = 0) : textureUnits_(textureUnits) {
        applyPassState(state);
    }
    ~ScopedPass() {
        releaseTextureUnits(textureUnits_);
        applyPassState(defaultPassState);
    }
    ScopedPass(const ScopedPass&) = delete;
    ScopedPass& operator=(const ScopedPass&) = delete;

private:
    int textureUnits_;
};
