#include "render/renderTarget.h"

#include <cstdio>

#include "gl/driverFeatures.h"

const char* framebufferStatusMessage(GLenum status) {
    switch (status) {
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
            return "Framebuffer incomplete, missing attachment\n";
        case 0x8CD8:  // incomplete duplicate attachment (dropped from later headers)
            return "Framebuffer incomplete, duplicate attachment\n";
        case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
            return "Framebuffer incomplete, attached images must have same dimensions\n";
        case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
            return "Framebuffer incomplete, attached images must have same format\n";
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
            return "Framebuffer incomplete, missing draw buffer\n";
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
            return "Framebuffer incomplete, missing read buffer\n";
        case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
            return "Unsupported framebuffer format\n";
        default:
            // Complete, and "incomplete attachment" (0x8CD6), print nothing.
            return nullptr;
    }
}

GLenum checkFramebufferStatus() {
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (const char* message = framebufferStatusMessage(status)) std::printf("%s", message);
    // Every incomplete framebuffer, printed or not, is noted: drawing into it
    // would do nothing, so the film does not play with it.
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        char what[64];
        std::snprintf(what, sizeof what, "incomplete framebuffer (status 0x%04X)", static_cast<unsigned>(status));
        noteGlSetupFailure(what);
    }
    return status;
}

void RenderTarget::create(int width_, int height_, GLenum internalFormat_, GLenum format_, GLenum type_,
                          const void* initialPixels) {
    width = width_;
    height = height_;
    internalFormat = internalFormat_;
    format = format_;
    type = type_;
    glGenFramebuffersEXT(1, &framebuffer);
    glGenTextures(1, &colorTexture);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glBindTexture(GL_TEXTURE_2D, colorTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, type, initialPixels);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colorTexture, 0);
    checkFramebufferStatus();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void RenderTarget::beginRender() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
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
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
}
