/*
 * Manages a buffer object that receives framebuffer pixels through glReadPixels into its mapped
 * memory, so the values can later serve as vertex data. create sizes the buffer from element
 * count, components and pixel type and picks the matching pixel format. readFramebuffer refuses
 * reads with no buffer, no format or more pixels than elements, and destroy deletes the buffer.
 */
#include "render/renderVertexArray.h"

#include <cstdio>

#include "gl/glObjects.h"
#include "gl/oglsl_head.h"

namespace {
const char* const kSourceFile = "renderVertexArray";
constexpr int kLineCreate = 53;
}  // namespace

void RenderVertexArray::create(int elementCount_, int components_, GLenum pixelType_) {
    usage = GL_STREAM_COPY_ARB;
    elementCount = elementCount_;
    components = components_;
    pixelType = pixelType_;
    // Types other than float and half float return before any buffer is made, leaving buffer 0.
    if (pixelType == GL_FLOAT) {
        bytesPerComponent = 4;
    } else if (pixelType == GL_HALF_FLOAT_ARB) {
        bytesPerComponent = 2;
    } else {
        bytesPerComponent = 0;
        return;
    }
    // The size in bytes is elements x bytes per component x components, so 1024 RGBA float
    // elements take 16384 bytes; no initial data is given.
    buffer = makeBuffer({GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(elementCount) * bytesPerComponent * components,
                         nullptr, usage});
    checkGlErrors(kSourceFile, kLineCreate);
    switch (components) {
        case 1:
            pixelFormat = GL_LUMINANCE;
            break;
        case 3:
            pixelFormat = GL_RGB;
            break;
        case 4:
            pixelFormat = GL_RGBA;
            break;
        // Two components leave pixelFormat unchanged, so readFramebuffer refuses to run for a
        // fresh array.
        default:
            break;
    }
}

void RenderVertexArray::readFramebuffer(GLenum readBuffer, int width, int height) {
    if (buffer == 0 || pixelFormat == 0) return;
    // The product is computed in long long so large sizes cannot overflow int before the
    // comparison.
    if (width < 0 || height < 0 || static_cast<long long>(width) * height > elementCount) {
        std::printf("renderVertexArray: %dx%d pixels do not fit %d elements\n", width, height, elementCount);
        return;
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    // If mapping fails, nothing is read, but the buffer is still unbound below.
    void* target = glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    if (target) {
        glReadBuffer(readBuffer);
        glReadPixels(0, 0, width, height, pixelFormat, pixelType, target);
        glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void RenderVertexArray::destroy() {
    if (buffer) glDeleteBuffersARB(1, &buffer);
    buffer = 0;
}
