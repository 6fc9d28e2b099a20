/*
 * Wraps one framebuffer object and its colour texture. create makes both, beginRender and
 * endRender bracket drawing into it while saving and restoring the viewport, and release deletes
 * them. captureToTexture instead copies a corner of the current frame buffer into an existing
 * texture.
 */
#include "render/renderTarget.h"

void RenderTarget::create(int width_, int height_, GLenum internalFormat_, GLenum format_, GLenum type_,
                          const void* initialPixels) {
    width = width_;
    height = height_;
    internalFormat = internalFormat_;
    format = format_;
    type = type_;
    TextureDescription texture;
    // Every target gets nearest filtering and clamping, whatever its format.
    texture.minFilter = texture.magFilter = GL_NEAREST;
    texture.wrap = GL_CLAMP;
    texture.internalFormat = static_cast<GLint>(internalFormat);
    texture.width = width;
    texture.height = height;
    texture.format = format;
    texture.type = type;
    texture.pixels = initialPixels;
    colorTexture = makeTexture(texture);
    FramebufferDescription target;
    target.colourTexture = colorTexture;
    framebuffer = makeFramebuffer(target).framebuffer;
    // Leaves the new texture bound on the current unit.
    glBindTexture(GL_TEXTURE_2D, colorTexture);
}

void RenderTarget::beginRender() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    // The viewport is saved after the bind and before the change. endRender restores exactly this
    // one copy, so a nested beginRender would overwrite it.
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    glViewport(0, 0, width, height);
}

void RenderTarget::endRender() {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
}

void RenderTarget::release() {
    if (framebuffer) glDeleteFramebuffersEXT(1, &framebuffer);
    if (colorTexture) glDeleteTextures(1, &colorTexture);
    framebuffer = 0;
    colorTexture = 0;
}

void captureToTexture(const GLint savedViewport[4], int size, GLuint texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Copies size x size pixels from window (0,0) to texel (0,0).
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
}
