// The GL half of the sea: reflection target, water plane and normal map.

#include "gl/extensions.h"
#include "landscape/ocean.h"
#include "render/renderTarget.h"

void Ocean::setup() {
    // The reflection target: a linear-filtered colour texture with a depth
    // renderbuffer.
    glGenFramebuffersEXT(1, &reflectionFramebuffer);
    glGenTextures(1, &reflectionTexture);
    glGenRenderbuffersEXT(1, &reflectionDepth);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, reflectionFramebuffer);
    glBindTexture(GL_TEXTURE_2D, reflectionTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kReflectionSize, kReflectionSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, reflectionTexture, 0);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, reflectionDepth);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, kReflectionSize, kReflectionSize);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, reflectionDepth);
    checkFramebufferStatus();
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, 0);

    // The plane, the water height and the mirror through it.
    waterPlane.generate(2, 200000.0f, 0.0f, 0, 1.0);
    waterMatrix = Matrix4();
    waterMatrix[14] = kWaterHeight;
    mirrorMatrix = reflectionMatrix(waterPlaneCoefficients(waterMatrix));

    // The wave normal map.
    const std::vector<std::uint8_t> bytes = waveNormalBytes(waveHeightField(buildWaveComponents()));
    glGenTextures(1, &waveNormalMap);
    glBindTexture(GL_TEXTURE_2D, waveNormalMap);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kWaveMapSize, kWaveMapSize, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}
