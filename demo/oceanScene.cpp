#include "demo/oceanScene.h"

#include <cstdio>

#include "demo/cueSheet.h"
#include "demo/filmCamera.h"
#include "demo/landscapeScene.h"
#include "gl/extensions.h"
#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "scene/landscapePasses.h"
#include "scene/oceanPass.h"

void OceanScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    if (stage == LoadStage::programs) {
        waterProgram.buildNamed("water");
        seaDepthProgram.build(shaderText("water.vert"), shaderText("seaDepth.frag"));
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
    if (!oceanVisible || !seaInSight) return;
    drawWater(view, ocean, waterProgram);
    ++surfacesDrawn;
}

DeviceRect OceanScene::seaAround(const FrameView& view) {
    return seaDeviceRect(view, ocean, landscape_.shownTerrain());
}

void OceanScene::askOcclusion(const FrameView& view) {
    asked_ = false;
    if (!oceanVisible) return;
    occlusion_.ask(view, ocean, seaDepthProgram, seaAround(view));
    asked_ = true;
}

void OceanScene::drawReflection(const FrameView& view) {
    if (!oceanVisible) return;
    // Only the texels the sea's pixels read are drawn; with no sea in the
    // picture, nothing (and the surface is not drawn either).
    const DeviceRect sea = asked_ ? occlusion_.seaRect() : seaAround(view);
    asked_ = false;
    const std::array<int, 4> texels =
        sea.empty() ? std::array<int, 4>{} : reflectionTexels(sea, seaLookupReach(view, ocean, sea));
    seaInSight = texels[2] > 0 && texels[3] > 0;
    if (seaInSight) drawReflectionTexels(view, texels);
}

void OceanScene::warmUp(const FrameView& view) {
    // The whole target, whatever of the sea the view shows.
    const bool shown = oceanVisible, inSight = seaInSight;
    oceanVisible = seaInSight = true;
    occlusion_.ask(view, ocean, seaDepthProgram, DeviceRect{-1.0f, -1.0f, 1.0f, 1.0f});
    occlusion_.seaRect();
    drawReflectionTexels(view, {0, 0, kReflectionSize, kReflectionSize});
    draw(view);
    oceanVisible = shown;
    seaInSight = inSight;
}

void OceanScene::drawReflectionTexels(const FrameView& view, const std::array<int, 4>& texels) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);

    {
        ScopedPass pass;
        glPushAttrib(GL_SCISSOR_BIT);
        glViewport(0, 0, kReflectionSize, kReflectionSize);
        glScissor(texels[0], texels[1], texels[2], texels[3]);
        glEnable(GL_SCISSOR_TEST);
        glBindTexture(GL_TEXTURE_2D, 0);  // never sample the target while drawing into it
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, ocean.reflectionFramebuffer);
        // The mirror turns the winding of everything drawn.
        glFrontFace(GL_CW);
        glClearStencil(0);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // What lies wholly outside the texels drawn is left out.
        FrameView mirrored = mirroredView(view, ocean);
        mirrored.frustum = reflectionFrustum(mirrored.projectionMatrix, mirrored.viewMatrix, texels);
        landscape_.drawReflection(mirrored);
        glFrontFace(GL_CCW);
        glPopAttrib();
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    ++reflectionsDrawn;
}
