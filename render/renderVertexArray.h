#pragma once
// A buffer object filled from framebuffer pixels (render to vertex array):
// the rope simulation reads its final point texture into one and draws the
// ropes straight from it.

#include "gl/extensions.h"

class RenderVertexArray {
public:
    // A buffer of elementCount elements of `components` values of pixelType
    // (GL_FLOAT: 4 bytes, GL_HALF_FLOAT_ARB: 2 bytes). Any other type leaves
    // the array without a buffer (buffer 0), and readFramebuffer then does
    // nothing. Components 1, 3 and 4 read luminance, RGB and RGBA pixels.
    void create(int elementCount, int components, GLenum pixelType);
    // Reads the lower-left width x height pixels of `readBuffer` of the bound
    // framebuffer into the buffer. Reads that would not fit are refused with
    // a message instead of overrunning the buffer.
    void readFramebuffer(GLenum readBuffer, int width, int height);
    // Deletes the buffer.
    void destroy();

    GLuint buffer = 0;
    GLenum usage = GL_STREAM_COPY_ARB;
    int elementCount = 0;
    int components = 0;
    GLenum pixelFormat = 0;
    GLenum pixelType = 0;
    int bytesPerComponent = 0;
};
