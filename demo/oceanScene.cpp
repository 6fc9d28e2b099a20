#include "demo/oceanScene.h"

#include <cstdio>

#include "demo/cueSheet.h"
#include "demo/filmCamera.h"
#include "demo/landscapeScene.h"
#include "gl/extensions.h"
#include "gl/passState.h"
#include "scene/landscapePasses.h"
#include "scene/oceanPass.h"

void OceanScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    if (stage == LoadStage::programs) {
        waterProgram.buildNamed("water");
    } else if (stage == LoadStage::ocean) {
        std::printf("init ocean\n");
        ocean.setup();
    } else if (stage == LoadStage::timeline) {
        oceanVisible = false;
    }
}

void OceanScene::advance(const FrameClock& clock) {
    if (clock.T >= cueTime(Cue::finalScene)) oceanVisible = true;
    // The eye of the view matrix: -R^T * translation.
    const Matrix4& v = camera_.viewMatrix;
    ocean.waterMatrix[12] = -(v[0] * v[12] + v[1] * v[13] + v[2] * v[14]);
    ocean.waterMatrix[13] = -(v[4] * v[12] + v[5] * v[13] + v[6] * v[14]);
}

void OceanScene::draw(const FrameView& view) {
    // The plane winds like the landscape's grids: keep its upper side.
    ScopedPass pass(terrainPassState, 2);  // reflection and normal map
    if (!oceanVisible) return;
    drawWater(view, ocean, waterProgram);
    ++surfacesDrawn;
}

void OceanScene::drawReflection(const FrameView& view) {
    if (!oceanVisible) return;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);

    {
        ScopedPass pass;
        glViewport(0, 0, kReflectionSize, kReflectionSize);
        glBindTexture(GL_TEXTURE_2D, 0);  // never sample the target while drawing into it
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, ocean.reflectionFramebuffer);
        // The mirror turns the winding of everything drawn.
        glFrontFace(GL_CW);
        glClearStencil(0);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        landscape_.drawReflection(mirroredView(view, ocean));
        glFrontFace(GL_CCW);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    ++reflectionsDrawn;
}
