/*
 * Creates or refills GL textures, buffers, occlusion queries and framebuffers from description
 * structs, through the pointers gl/extensions loads. Texture and buffer helpers unbind to 0 when
 * done, while makeFramebuffer restores the framebuffer the caller had bound. makeFramebuffer
 * checks completeness through checkFramebufferStatus, which prints a message and hands every
 * incomplete status to noteGlSetupFailure, so requireGlSetupComplete can stop the film after
 * loading.
 */
#include "gl/glObjects.h"

#include <cstdio>

#include "gl/driverFeatures.h"

namespace {

// These targets take their single image through glTexImage3D with a depth; every other target goes
// through glTexImage2D.
bool isVolume(GLenum target) { return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY_EXT; }

}  // namespace

GLuint makeTexture(const TextureDescription& d, GLuint name) {
    // A non-zero name is rebound and its parameters and image replaced, so a caller can refill an
    // existing texture.
    if (name == 0) glGenTextures(1, &name);
    glBindTexture(d.target, name);
    glTexParameteri(d.target, GL_TEXTURE_MIN_FILTER, d.minFilter);
    glTexParameteri(d.target, GL_TEXTURE_MAG_FILTER, d.magFilter);
    glTexParameteri(d.target, GL_TEXTURE_WRAP_S, d.wrap);
    glTexParameteri(d.target, GL_TEXTURE_WRAP_T, d.wrap);
    glTexParameteri(d.target, GL_TEXTURE_WRAP_R, d.wrap);
    // Zero leaves depth comparison off; any other value switches compare mode on with that
    // function.
    if (d.compareFunc != 0) {
        glTexParameteri(d.target, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
        glTexParameteri(d.target, GL_TEXTURE_COMPARE_FUNC_ARB, static_cast<GLint>(d.compareFunc));
    }
    if (d.generateMipmap) glTexParameteri(d.target, GL_GENERATE_MIPMAP, GL_TRUE);
    // An internalFormat of 0 sets parameters only and allocates no image.
    if (d.internalFormat != 0) {
        // Alignment 4 is taken as the standing state: it is changed only for other values and set
        // back to 4 afterwards.
        if (d.unpackAlignment != 4) glPixelStorei(GL_UNPACK_ALIGNMENT, d.unpackAlignment);
        if (isVolume(d.target)) {
            glTexImage3D(d.target, 0, d.internalFormat, d.width, d.height, d.depth, 0, d.format, d.type, d.pixels);
        } else {
            glTexImage2D(d.target, 0, d.internalFormat, d.width, d.height, 0, d.format, d.type, d.pixels);
            GLsizei width = d.width, height = d.height;
            // Each extra level halves both sides, clamped at 1: a 256x64 base with three extra
            // images gives 128x32, 64x16 and 32x8; a 4x1 base gives 2x1, then 1x1. Volume targets
            // ignore mipmapPixels.
            for (std::size_t k = 0; k < d.mipmapPixels.size(); ++k) {
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
                glTexImage2D(d.target, static_cast<GLint>(k + 1), d.internalFormat, width, height, 0, d.format, d.type,
                             d.mipmapPixels[k]);
            }
        }
        if (d.unpackAlignment != 4) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    glBindTexture(d.target, 0);
    return name;
}

GLuint makeBuffer(const BufferDescription& d, GLuint name) {
    // As in makeTexture, a non-zero name is reused; glBufferDataARB replaces its storage with size
    // bytes from data.
    if (name == 0) glGenBuffersARB(1, &name);
    glBindBufferARB(d.target, name);
    glBufferDataARB(d.target, d.size, d.data, d.usage);
    glBindBufferARB(d.target, 0);
    return name;
}

void makeQueries(std::size_t count, std::vector<GLuint>& names) {
    // New names are appended after those already held; a count of 0 makes no GL call.
    const std::size_t first = names.size();
    names.resize(first + count, 0);
    if (count > 0) glGenQueriesARB(static_cast<GLsizei>(count), names.data() + first);
}

Framebuffer makeFramebuffer(const FramebufferDescription& d) {
    Framebuffer made;
    GLint callerFramebuffer = 0;
    // Saved so the caller's binding comes back at the end; the new framebuffer is bound only while
    // it is built and checked.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &callerFramebuffer);
    glGenFramebuffersEXT(1, &made.framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, made.framebuffer);
    if (d.colourTexture) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, d.colourTexture, 0);
    }
    if (d.depthTexture) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, d.depthTexture, 0);
    }
    if (d.depthStorage) {
        glGenRenderbuffersEXT(1, &made.depthRenderbuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, made.depthRenderbuffer);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, d.depthStorage, d.width, d.height);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                     made.depthRenderbuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    }
    if (d.withoutColour) {
        // Draw and read buffers are per-framebuffer state, so a target without a colour attachment
        // sets them to none before the completeness check.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    // An incomplete framebuffer is still returned, but its status is noted as a setup failure.
    checkFramebufferStatus();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(callerFramebuffer));
    return made;
}

// Each message ends with a newline, so the printf in checkFramebufferStatus prints it as one line.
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
    // Tests whichever framebuffer is bound at the time of the call.
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (const char* message = framebufferStatusMessage(status)) std::printf("%s", message);
    // Every incomplete framebuffer, printed or not, is noted: drawing into it
    // would do nothing, so the film does not play with it.
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        char what[64];
        // The status in hex keeps different failures apart in the noted list, while the same
        // status seen twice is noted once.
        std::snprintf(what, sizeof what, "incomplete framebuffer (status 0x%04X)", static_cast<unsigned>(status));
        noteGlSetupFailure(what);
    }
    return status;
}
