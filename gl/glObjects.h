#pragma once
// The one place where GL object names are made: textures, buffers and
// framebuffers, each from a small description record, and occlusion queries.
// The rest of the program states what an object is and leaves the generating, binding and
// parameter-setting to these functions, so every object of a kind starts the
// same way and no caller forgets to unbind.
//
// (The bitmap fonts' display lists are the one exception: they are made by the
// platform layer, which sits below this one.)

#include <cstddef>
#include <vector>

#include "gl/extensions.h"

// A texture: its target, sampling and, optionally, the image of level 0.
struct TextureDescription {
    GLenum target = GL_TEXTURE_2D;
    GLint minFilter = GL_LINEAR;
    GLint magFilter = GL_LINEAR;
    GLint wrap = GL_REPEAT;  // on every axis (S, T and R)
    // Mipmaps built by the driver from level 0 whenever it changes.
    bool generateMipmap = false;
    // Depth textures read through a comparison: GL_LEQUAL, ...; 0 for none.
    GLenum compareFunc = 0;

    // Level 0; no image is specified while internalFormat is 0.
    GLint internalFormat = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    GLsizei depth = 1;  // slices or layers, for 3D and array targets
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    const void* pixels = nullptr;  // nullptr: storage only, contents undefined
    GLint unpackAlignment = 4;     // rows of `pixels` start on this boundary
    // Levels 1, 2, ... of a 2D texture, each half the size of the one before
    // (at least 1) in the format of level 0, made by the caller.
    std::vector<const void*> mipmapPixels;
};

// Makes a texture from `description` (or, when `name` is not 0, sets that
// texture up again from it) and returns its name. Texture 0 is bound to the
// target afterwards.
GLuint makeTexture(const TextureDescription& description, GLuint name = 0);

// A buffer object's contents: `size` bytes from `data` (nullptr: storage only).
struct BufferDescription {
    GLenum target = GL_ARRAY_BUFFER_ARB;
    GLsizeiptrARB size = 0;
    const void* data = nullptr;
    GLenum usage = GL_STATIC_DRAW_ARB;
};

// The description of `count` records of type T at `records`, so that the
// size always follows the record.
template <typename T>
BufferDescription bufferOf(GLenum target, const T* records, std::size_t count, GLenum usage = GL_STATIC_DRAW_ARB) {
    return BufferDescription{target, static_cast<GLsizeiptrARB>(count * sizeof(T)), records, usage};
}
template <typename T>
BufferDescription bufferOf(GLenum target, const std::vector<T>& records, GLenum usage = GL_STATIC_DRAW_ARB) {
    return bufferOf(target, records.data(), records.size(), usage);
}

// Makes a buffer from `description` (or, when `name` is not 0, refills that
// buffer) and returns its name. Buffer 0 is bound to the target afterwards.
GLuint makeBuffer(const BufferDescription& description, GLuint name = 0);

// A framebuffer and what is attached to it.
struct FramebufferDescription {
    GLuint colourTexture = 0;  // 2D texture at colour attachment 0, or 0
    GLuint depthTexture = 0;   // 2D texture at the depth attachment, or 0
    // A depth renderbuffer of this format and size is made and attached when
    // the format is not 0.
    GLenum depthStorage = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    // No colour buffer is drawn or read (depth-only targets).
    bool withoutColour = false;
};

struct Framebuffer {
    GLuint framebuffer = 0;
    GLuint depthRenderbuffer = 0;  // 0 unless the description asked for one
};

// Makes the framebuffer, attaches what `description` names, checks that it is
// complete (checkFramebufferStatus) and binds the caller's framebuffer again.
Framebuffer makeFramebuffer(const FramebufferDescription& description);

// `count` occlusion query objects (GL_ARB_occlusion_query), appended to
// `names`.
void makeQueries(std::size_t count, std::vector<GLuint>& names);

// Prints one line on stdout when the bound framebuffer is incomplete in one
// of the seven ways that have a message ("Framebuffer incomplete, missing
// attachment\n", ...); prints nothing otherwise, complete included. Any
// status but complete is also noted (noteGlSetupFailure), so that the film
// never plays with a target that draws nothing. Returns the status for
// callers that want it.
GLenum checkFramebufferStatus();
// The message printed for `status`, or nullptr when it prints nothing.
const char* framebufferStatusMessage(GLenum status);
