// The GL half of the sea: reflection target, water plane and normal map.

#include "gl/extensions.h"
#include "gl/glObjects.h"
#include "landscape/ocean.h"

void Ocean::setup() {
    // The reflection target: a linear-filtered colour texture with a depth
    // renderbuffer.
    TextureDescription reflection;
    reflection.wrap = GL_CLAMP_TO_EDGE;
    reflection.internalFormat = GL_RGBA8;
    reflection.width = reflection.height = kReflectionSize;
    reflectionTexture = makeTexture(reflection);
    FramebufferDescription target;
    target.colourTexture = reflectionTexture;
    target.depthStorage = GL_DEPTH_COMPONENT24;
    target.width = target.height = kReflectionSize;
    const Framebuffer made = makeFramebuffer(target);
    reflectionFramebuffer = made.framebuffer;
    reflectionDepth = made.depthRenderbuffer;

    // The plane, the water height and the mirror through it.
    waterPlane.generate(2, 200000.0f, 0.0f, 0, 1.0);
    waterMatrix = Matrix4();
    waterMatrix[14] = kWaterHeight;
    mirrorMatrix = reflectionMatrix(waterPlaneCoefficients(waterMatrix));

    // The wave normal map.
    const std::vector<std::uint8_t> bytes = waveNormalBytes(waveHeightField(buildWaveComponents()));
    TextureDescription waves;
    waves.internalFormat = GL_RGB8;
    waves.width = waves.height = kWaveMapSize;
    waves.format = GL_RGB;
    waves.pixels = bytes.data();
    waves.unpackAlignment = 1;
    waveNormalMap = makeTexture(waves);
}
