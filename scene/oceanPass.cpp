// The sea's passes.

#include "scene/oceanPass.h"

#include "gl/passState.h"
#include "render/mesh.h"

FrameView mirroredView(const FrameView& view, const Ocean& ocean) {
    FrameView mirrored = view;
    mirrored.viewMatrix = view.viewMatrix * ocean.mirrorMatrix;
    mirrored.projectionMatrix = obliqueWaterProjection(view.projectionMatrix, mirrored.viewMatrix, view.worldMatrix,
                                                       waterPlaneCoefficients(ocean.waterMatrix));
    mirrored.frustum = Frustum(identityMatrix4, mirrored.viewMatrix, mirrored.projectionMatrix);
    return mirrored;
}

void drawWater(const FrameView& view, const Ocean& ocean, ShaderProgram& program) {
    loadMatrices(view.projectionMatrix, view.viewMatrix);

    const Matrix4 P = view.projectionMatrix * view.viewMatrix * ocean.waterMatrix;
    program.bind();
    program.setUniform3fv("E", 1, view.cameraPosition.data());
    program.setUniformMatrix4("W", false, ocean.waterMatrix.data());
    program.setUniformMatrix4("W2", false, view.worldMatrix.data());
    program.setUniform1f("t", view.time);
    program.setUniformMatrix4("P", false, P.data());
    program.bindTexture("eM", GL_TEXTURE_2D, ocean.reflectionTexture);
    program.bindTexture("nm", GL_TEXTURE_2D, ocean.waveNormalMap);
    drawTerrainGrid(static_cast<int>(ocean.waterPlane.gridSize), ocean.waterPlane.vertexBuffer,
                    ocean.waterPlane.indexBuffer);
    program.unbind();
}
