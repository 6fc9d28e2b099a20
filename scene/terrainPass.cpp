// The landscape pass.

#include "gl/passState.h"
#include "landscape/terrain.h"
#include "render/mesh.h"
#include "scene/landscapePasses.h"

int drawTerrain(const FrameView& frame, const SkyState& sky, const Terrain& terrain, ShaderProgram& program,
                const TerrainTextures& textures) {
    const Matrix4 modelview = frame.viewMatrix * frame.worldMatrix;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(frame.projectionMatrix.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview.data());

    program.bind();
    program.setUniform3fv("E", 1, frame.cameraPosition.data());
    program.setUniform3fv("SP", 1, sky.terrainSunPosition.data());
    program.setUniformMatrix4("W", false, frame.worldMatrix.data());
    program.setUniform1f("S", frame.lightIntensity);
    program.setUniform3f("sk", frame.cameraPosition.x, frame.cameraPosition.y, frame.time);
    program.setUniform2f("s", 512.0f, 8.0f);
    program.setUniform1f("I", 0.001953125f);
    program.setUniform1f("ph", sky.cloudHeight);
    program.bindTexture("t1", GL_TEXTURE_2D, textures.groundTexture);
    program.bindTexture("bump", GL_TEXTURE_2D, textures.bumpTexture);
    program.bindTexture("sm", GL_TEXTURE_2D, terrain.shadowTexture);
    program.bindTexture("N", GL_TEXTURE_3D, textures.noiseVolume);
    program.bindTexture("dm", GL_TEXTURE_2D, textures.shadowDepth);
    program.setUniform1f("cs", sky.terrainCloudShade);
    if (frame.boltLightsBottom) program.setUniform3fv("ls", 5, frame.boltLightsBottom[0].data());
    program.setUniform1i("n", frame.strikeLightCount);
    program.setUniform1f("Is", sky.skyBlend);

    // The grid's triangles wind clockwise seen from above, so the culling the
    // grid draw turns on must drop front faces to keep the upper side. The
    // shadow receiver pass sets the same; setting it here as well keeps the
    // landscape visible on a frame that has not run that pass yet.
    glCullFace(GL_FRONT);
    drawTerrainGrid(static_cast<int>(terrain.gridSize), terrain.vertexBuffer, terrain.indexBuffer);
    program.unbind();
    releaseTextureUnits(5);
    return 1;
}
