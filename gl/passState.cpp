/*
 * Moves fixed-function GL state between passes. applyPassState writes a PassState and
 * currentPassState reads one back. The matrix helpers load or multiply matrices and all leave the
 * matrix mode at GL_MODELVIEW. The scoped types record state in their constructors and put it back
 * in their destructors, so nested ones must end in reverse order. releaseTextureUnits clears the
 * texture units a pass used, and dirtyTextureUnits reports how many still hold a binding or an
 * enable.
 */
#include "gl/passState.h"

#include "gl/extensions.h"

namespace {

void setEnabled(GLenum capability, bool on) {
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Units a pass may have used: as many as the programs of the film bind.
constexpr int kCheckedUnits = 8;

}  // namespace

void applyPassState(const PassState& state) {
    // Every field is applied, the cull mode and blend factors even while their test is off, so a
    // later pass that only enables them gets the modes this state names.
    setEnabled(GL_CULL_FACE, state.cullFace);
    glCullFace(state.cullMode);
    setEnabled(GL_DEPTH_TEST, state.depthTest);
    glDepthFunc(state.depthFunc);
    glDepthMask(state.depthWrite ? GL_TRUE : GL_FALSE);
    setEnabled(GL_BLEND, state.blend);
    glBlendFunc(state.blendSource, state.blendDestination);
    setEnabled(GL_ALPHA_TEST, state.alphaTest);
    setEnabled(GL_STENCIL_TEST, state.stencilTest);
    const GLboolean c = state.colourWrite ? GL_TRUE : GL_FALSE;
    glColorMask(c, c, c, c);
}

PassState currentPassState() {
    PassState s;
    GLint value = 0;
    GLboolean flag = GL_FALSE;
    s.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    s.cullMode = static_cast<GLenum>(value);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    s.depthFunc = static_cast<GLenum>(value);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &flag);
    s.depthWrite = flag == GL_TRUE;
    s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    glGetIntegerv(GL_BLEND_SRC, &value);
    s.blendSource = static_cast<GLenum>(value);
    glGetIntegerv(GL_BLEND_DST, &value);
    s.blendDestination = static_cast<GLenum>(value);
    s.alphaTest = glIsEnabled(GL_ALPHA_TEST) == GL_TRUE;
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // True only when all four channels are writable: a mask with only alpha off reads back false,
    // and applying that state turns off red, green and blue as well.
    s.colourWrite = mask[0] && mask[1] && mask[2] && mask[3];
    return s;
}

// Two snapshots show different depths when the pushes and pops between them don't balance.
MatrixState currentMatrixState() {
    MatrixState s;
    GLint value = 0;
    glGetIntegerv(GL_MATRIX_MODE, &value);
    s.mode = static_cast<GLenum>(value);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &value);
    s.projectionDepth = value;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &value);
    s.modelviewDepth = value;
    return s;
}

void loadMatrices(const Matrix4& projection, const Matrix4& modelview) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview.data());
}

void loadProjection(const Matrix4& projection) {
    // Ends in GL_MODELVIEW so that later transform calls land on the modelview stack.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
}

void loadModelview(const Matrix4& modelview) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview.data());
}

void multiplyModelview(const Matrix4& model) {
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(model.data());
}

void loadIdentityMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void loadTextureMatrix(const Matrix4& texture) {
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(texture.data());
    glMatrixMode(GL_MODELVIEW);
}

void resetTextureMatrix() {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

ScopedCapability::ScopedCapability(GLenum capability, bool on)
    : capability_(capability), found_(glIsEnabled(capability) == GL_TRUE) {
    setEnabled(capability_, on);
}

ScopedCapability::~ScopedCapability() { setEnabled(capability_, found_); }

ScopedCulling::ScopedCulling(GLenum mode) : found_(glIsEnabled(GL_CULL_FACE) == GL_TRUE) {
    glGetIntegerv(GL_CULL_FACE_MODE, &foundMode_);
    glEnable(GL_CULL_FACE);
    glCullFace(mode);
}

ScopedCulling::~ScopedCulling() {
    // The mode is restored even when culling was off, so a disabled cull also keeps its earlier
    // mode.
    glCullFace(static_cast<GLenum>(foundMode_));
    setEnabled(GL_CULL_FACE, found_);
}

// Each live ScopedMatrices holds one extra level on both the projection and the modelview stack;
// the destructor pops both and restores the matrix mode it found.
ScopedMatrices::ScopedMatrices() {
    glGetIntegerv(GL_MATRIX_MODE, &mode_);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

ScopedMatrices::~ScopedMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(mode_));
}

void releaseTextureUnits(int count) {
    // Walks down so that unit 0 is left active: count 3 clears units 2, 1 and 0 and ends on unit
    // 0. A count of 0 or less selects unit 0 directly.
    for (int unit = count - 1; unit >= 0; --unit) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_3D, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_3D);
    }
    if (count <= 0) glActiveTextureARB(GL_TEXTURE0_ARB);
}

int dirtyTextureUnits() {
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    int dirty = 0;
    for (int unit = 0; unit < kCheckedUnits; ++unit) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        GLint bound2d = 0, bound3d = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound2d);
        glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound3d);
        // Records one past the highest unit found in use, so a 2D texture bound only on unit 3
        // gives 4, and a clean set gives 0.
        if (bound2d || bound3d || glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_TEXTURE_3D)) dirty = unit + 1;
    }
    // Restores the unit that was active on entry, so the check leaves the selection unchanged.
    glActiveTextureARB(static_cast<GLenum>(active));
    if (active != GL_TEXTURE0_ARB) dirty = kCheckedUnits + 1;  // a unit other than 0 left selected
    return dirty;
}
