#pragma once
// Off-screen rendering through EXT framebuffer objects: a framebuffer with
// one colour texture (the float state textures of the rope simulation), the
// render pass that draws into it, and the copy of a frame-buffer square into a texture.

#include "gl/extensions.h"
#include "gl/glObjects.h"

class RenderTarget {
public:
    // Makes the framebuffer and its width x height colour texture (nearest
    // filtering, GL_CLAMP wrap), attaches it, checks completeness and binds
    // the caller's framebuffer again. The texture stays bound on the current unit.
    // initialPixels may be null: the contents are undefined until drawn.
    void create(int width, int height, GLenum internalFormat, GLenum format, GLenum type, const void* initialPixels);
    // Starts drawing into the target: unbinds the 2D texture of the current
    // unit (the target must never be sampled while written), binds the
    // framebuffer, remembers the viewport and sets it to the whole target.
    // Passes do not nest.
    void beginRender();
    // Back to framebuffer 0 with the remembered viewport.
    void endRender();
    // Deletes the framebuffer and texture (the film never does; tools may).
    void release();

    GLuint framebuffer = 0;
    GLuint colorTexture = 0;
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    int width = 0;
    int height = 0;
    GLint savedViewport[4] = {0, 0, 0, 0};
};

// A square of the frame buffer to be copied into a texture, and the viewport
// to restore afterwards.
struct CaptureTarget {
    GLint savedViewport[4] = {0, 0, 0, 0};
    int size = 0;
    GLuint texture = 0;
};

// Copies the lower-left size x size pixels of the frame buffer into level 0
// of `texture` (allocated at that size beforehand; GL_TEXTURE_2D is left
// enabled and the texture bound) and restores `savedViewport`.
void captureToTexture(const GLint savedViewport[4], int size, GLuint texture);
inline void captureToTexture(const CaptureTarget& target) {
    captureToTexture(target.savedViewport, target.size, target.texture);
}
