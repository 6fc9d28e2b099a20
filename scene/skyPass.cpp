// The sky pass: lower dome, upper dome and the stack of cloud slices.

#include <cmath>

#include "gl/passState.h"
#include "landscape/skyDome.h"
#include "math/constants.h"
#include "scene/landscapePasses.h"

namespace {

void loadMatrices(const Matrix4& projection, const Matrix4& modelview) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview.data());
}

// Position-only triangles straight from client memory.
void drawTriangleSoup(const SkyTriangle* triangles, int count) {
    if (!triangles || count <= 0) return;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 12, triangles);
    glDrawArrays(GL_TRIANGLES, 0, 3 * count);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void setTexCoordArray(int unit, int offset, const unsigned char* base) {
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glTexCoordPointer(3, GL_FLOAT, 60, base + offset);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void disableTexCoordArray(int unit) {
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

}  // namespace

float cloudSliceShade(float terrainCloudShade, int k) {
    return terrainCloudShade - std::fabs(0.016f * static_cast<float>(k) - 0.12f);
}

float cloudSliceOffset(int k) { return 133.33333f * static_cast<float>(k) - 1000.0f; }

void drawSky(const FrameView& frame, const SkyState& sky, const SkyGeometry& geometry, const SkyPrograms& programs) {
    const Vector3& eye = frame.cameraPosition;

    // Lower dome: travels with the camera horizontally.
    Matrix4 lower = Matrix4::rotation(kPi, {0, 0, 1}) * frame.worldMatrix;
    lower[12] = eye.x;
    lower[13] = eye.y;
    lower[14] = 0.0f;
    loadMatrices(frame.projectionMatrix, frame.viewMatrix * lower);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    programs.lowerDome->bind();
    programs.lowerDome->setUniform3f("sk", eye.x, eye.y, frame.time);
    programs.lowerDome->setUniform2f("s", 512.0f, 8.0f);
    programs.lowerDome->setUniformMatrix4("W", false, lower.data());
    programs.lowerDome->bindTexture("N", GL_TEXTURE_2D, geometry.randomTexture);
    drawTriangleSoup(geometry.lowerDome.data(), static_cast<int>(geometry.lowerDome.size()));
    programs.lowerDome->unbind();
    releaseTextureUnits(1);
    glDisable(GL_BLEND);

    // Upper dome, blended over it; its centre lies far below so the dome
    // is a flat vault over the landscape.
    Matrix4 upper = frame.worldMatrix;
    upper[12] = eye.x;
    upper[13] = eye.y;
    upper[14] = -450000.0f;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    loadMatrices(frame.projectionMatrix, frame.viewMatrix * upper);
    glDisable(GL_CULL_FACE);
    programs.sky->bind();
    programs.sky->setUniform1f("S", frame.lightIntensity);
    programs.sky->setUniform3f("E", eye.x, eye.y, eye.z);
    programs.sky->setUniform3f("SP", frame.sunPosition.x, frame.sunPosition.y, frame.sunPosition.z);
    programs.sky->setUniformMatrix4("W", false, upper.data());
    programs.sky->setUniform4fv("c1", 1, sky.skyColour1.data());
    programs.sky->setUniform4fv("c2", 1, sky.skyColour2.data());
    programs.sky->setUniform1f("Is", sky.skyBlend);
    drawTriangleSoup(geometry.upperDome.data(), static_cast<int>(geometry.upperDome.size()));
    programs.sky->unbind();
    glDisable(GL_BLEND);

    // Cloud slices, top first, following the camera.
    if (sky.cloudShadows) {
        Matrix4 layer = frame.worldMatrix;
        layer[12] = eye.x;
        layer[13] = eye.y;
        loadMatrices(frame.projectionMatrix, frame.viewMatrix);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ShaderProgram& cloud = *programs.cloud;
        cloud.bind();
        cloud.setUniform3f("sk", eye.x, eye.y, sky.cloudTime);
        cloud.setUniform2f("TS", 512.0f, 8.0f);
        cloud.setUniform1f("I", 0.001953125f);
        cloud.setUniform1f("S", frame.lightIntensity);
        cloud.setUniform3fv("E", 1, eye.data());
        cloud.setUniform3fv("SP", 1, frame.sunPosition.data());
        cloud.setUniformMatrix4("W", false, layer.data());
        cloud.bindTexture("N", GL_TEXTURE_3D, geometry.noiseVolume);
        if (frame.boltLightsTop) cloud.setUniform3fv("LS", 1, frame.boltLightsTop[0].data());

        const auto* base = reinterpret_cast<const unsigned char*>(geometry.cloudLayer);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 60, base);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 60, base + 12);
        setTexCoordArray(0, 48, base);
        setTexCoordArray(1, 24, base);
        setTexCoordArray(2, 36, base);
        for (int k = 14; k >= 0; --k) {
            cloud.setUniform1f("c", cloudSliceShade(sky.terrainCloudShade, k));
            cloud.setUniform1f("d", cloudSliceOffset(k));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        disableTexCoordArray(2);
        disableTexCoordArray(1);
        disableTexCoordArray(0);
        cloud.unbind();
        releaseTextureUnits(1);
        glDisable(GL_BLEND);
    }
    glDepthMask(GL_TRUE);
}
