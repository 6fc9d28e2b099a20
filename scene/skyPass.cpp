// The sky pass: lower dome, upper dome and the stack of cloud slices.

#include <algorithm>
#include <cmath>

#include "gl/passState.h"
#include "landscape/cloudNoise.h"
#include "landscape/skyDome.h"
#include "math/constants.h"
#include "scene/landscapePasses.h"

namespace {

// Position-only triangles straight from client memory.
void drawTriangleSoup(const SkyTriangle* triangles, int count) {
    if (!triangles || count <= 0) return;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vector3), triangles);
    glDrawArrays(GL_TRIANGLES, 0, 3 * count);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Depth offsets of the three noise octaves in the volume.
const float cloudOctaveDepth[3] = {0.0f, 0.37f, 0.71f};
constexpr int kCloudVolumeDepth = 8;

// The fifteen cloud slices, following the camera. The programs give
// premultiplied colour. Over the picture they are blended top first, each
// over the ones before; `frontToBack` draws them bottom first, each under the
// ones before, into a target cleared to nothing, which comes to the same.
void drawCloudSlices(const FrameView& frame, const SkyState& sky, const SkyGeometry& geometry,
                     const SkyPrograms& programs, bool frontToBack) {
    const Vector3& eye = frame.cameraPosition;
    Matrix4 layer = frame.worldMatrix;
    layer[12] = eye.x;
    layer[13] = eye.y;
    loadMatrices(frame.projectionMatrix, frame.viewMatrix);
    glEnable(GL_BLEND);
    if (frontToBack) {
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    } else {
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    // The near square with all three octaves, the ring around it with
    // two; both read the octave planes on units 0, 1 and 2.
    ShaderProgram* const parts[2] = {programs.cloud, programs.cloudFar ? programs.cloudFar : programs.cloud};
    static const char* const planeSamplers[3] = {"N0", "N1", "N2"};
    static const char* const planeWeights[3] = {"w0", "w1", "w2"};
    struct Locations {
        GLint d, th, m, weights[3];
    } locations[2];
    for (int part = 0; part < 2; ++part) {
        ShaderProgram& cloud = *parts[part];
        cloud.bind();
        cloud.setUniform3f("sk", eye.x, eye.y, sky.cloudTime);
        cloud.setUniform1f("I", 0.001953125f);
        cloud.setUniform1f("S", frame.lightIntensity);
        cloud.setUniform3fv("E", 1, eye.data());
        cloud.setUniform3fv("SP", 1, frame.sunPosition.data());
        cloud.setUniformMatrix4("W", false, layer.data());
        for (const char* sampler : planeSamplers) cloud.bindTexture(sampler, GL_TEXTURE_2D, 0);
        if (frame.boltLightsTop) cloud.setUniform3fv("LS", 1, frame.boltLightsTop[0].data());
        locations[part].d = cloud.uniformLocation("d");
        locations[part].th = cloud.uniformLocation("th");
        locations[part].m = cloud.uniformLocation("m");
        for (int o = 0; o < 3; ++o) locations[part].weights[o] = cloud.uniformLocation(planeWeights[o]);
    }

    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int step = 0; step < 15; ++step) {
        const int k = frontToBack ? step : 14 - step;
        const float c = cloudSliceShade(sky.terrainCloudShade, k);
        const float d = cloudSliceOffset(k);
        const float threshold = 0.75f - 0.6f * c;
        // Lit above, grey beneath, greyer in a thicker storm.
        const float h = std::fmin(std::fmax((d + 1000.0f) / 1866.7f, 0.0f), 1.0f);
        const float lit = h * (1.0f - 0.6f * std::fmin(std::fmax(c, 0.0f), 1.0f)) + 0.15f;
        // The slice's depth in the volume moves with the clock and the lift;
        // the octaves lie further along it.
        const float depth = sky.cloudTime * 0.01f + d * 0.00008f;
        CloudPlaneLookup lookups[3];
        for (int o = 0; o < 3; ++o) {
            lookups[o] = cloudPlaneLookup(depth + cloudOctaveDepth[o], kCloudVolumeDepth);
            glActiveTextureARB(GL_TEXTURE0_ARB + o);
            glBindTexture(GL_TEXTURE_2D, geometry.cloudPlanes[o * kCloudVolumeDepth / 2 + lookups[o].plane]);
        }
        for (int part = 0; part < 2; ++part) {
            ShaderProgram& cloud = *parts[part];
            cloud.bind();
            cloud.setUniform1f(locations[part].d, d);
            cloud.setUniform1f(locations[part].th, threshold);
            cloud.setUniform1f(locations[part].m, lit);
            for (int o = 0; o < 3; ++o) cloud.setUniform4fv(locations[part].weights[o], 1, lookups[o].weights);
            if (part == 0) {
                glVertexPointer(3, GL_FLOAT, sizeof(CloudVertex), geometry.cloudLayer);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            } else {
                glVertexPointer(3, GL_FLOAT, sizeof(Vector3), geometry.cloudRing);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 10);
            }
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    parts[1]->unbind();
    releaseTextureUnits(3);
    glDisable(GL_BLEND);
}

}  // namespace

float cloudSliceShade(float terrainCloudShade, int k) {
    return terrainCloudShade - std::fabs(0.016f * static_cast<float>(k) - 0.12f);
}

float cloudSliceOffset(int k) { return 133.33333f * static_cast<float>(k) - 1000.0f; }

void drawCloudTarget(const FrameView& frame, const SkyState& sky, const SkyGeometry& geometry,
                     const SkyPrograms& programs, CloudTarget& clouds) {
    clouds.drawn = false;
    if (!sky.cloudShadows || !clouds.composite) return;
    GLint band[4];
    glGetIntegerv(GL_VIEWPORT, band);
    const int width = std::max(1, (band[2] + clouds.divisor - 1) / clouds.divisor);
    const int height = std::max(1, (band[3] + clouds.divisor - 1) / clouds.divisor);
    RenderTarget& target = clouds.target;
    if (target.framebuffer == 0 || target.width != width || target.height != height) {
        target.release();
        target.create(width, height, GL_RGBA16F_ARB, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Back to the framebuffer the picture is drawn into, which need not be 0.
    GLint picture = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &picture);
    // The slices draw as the sky pass draws them: no culling, no depth writes.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    target.beginRender();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    drawCloudSlices(frame, sky, geometry, programs, true);
    target.endRender();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(picture));
    glDepthMask(depthWrites);
    if (culling) glEnable(GL_CULL_FACE);
    clouds.drawn = true;
}

void drawSky(const FrameView& frame, const SkyState& sky, const SkyGeometry& geometry, const SkyPrograms& programs,
             bool mirrored, CloudTarget* clouds) {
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
    // Every ray that leaves the eye upwards meets the upper dome where it is
    // opaque (its alpha is 1 above the horizon), so the lower dome's
    // triangles wholly above the eye would be painted over.
    const bool upperOpaque = !mirrored && sky.skyColour1.w >= 1.0f;
    const int lowerCount =
        upperOpaque ? countReachingBelow(geometry.lowerDome, eye.z) : static_cast<int>(geometry.lowerDome.size());
    drawTriangleSoup(geometry.lowerDome.data(), lowerCount);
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
    const Vector3 sunDirection = (frame.sunPosition - eye).normalized();
    programs.sky->setUniform3f("SD", sunDirection.x, sunDirection.y, sunDirection.z);
    programs.sky->setUniformMatrix4("W", false, upper.data());
    programs.sky->setUniform4fv("c1", 1, sky.skyColour1.data());
    programs.sky->setUniform4fv("c2", 1, sky.skyColour2.data());
    programs.sky->setUniform1f("Is", sky.skyBlend);
    drawTriangleSoup(geometry.upperDome.data(), static_cast<int>(geometry.upperDome.size()));
    programs.sky->unbind();
    glDisable(GL_BLEND);

    if (!sky.cloudShadows) {
        glDepthMask(GL_TRUE);
        return;
    }
    if (clouds && clouds->composite) {
        // The slices into the small target (unless drawn ahead), then over
        // the sky where the depth is clear.
        if (!clouds->drawn) drawCloudTarget(frame, sky, geometry, programs, *clouds);
        clouds->drawn = false;
        RenderTarget& target = clouds->target;
        ShaderProgram& composite = *clouds->composite;
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthFunc(GL_EQUAL);
        composite.bind();
        composite.bindTexture("t", GL_TEXTURE_2D, target.colorTexture);
        drawFullScreenQuad();
        composite.unbind();
        glDepthFunc(GL_LESS);
        glDisable(GL_BLEND);
    } else {
        drawCloudSlices(frame, sky, geometry, programs, false);
    }
    glDepthMask(GL_TRUE);
}
