// GL objects made from their descriptions: what the description says is what
// the driver holds, and the caller's bindings are as they were.
#include "gl/glObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/gl_fixture.h"

namespace {

// Reads an integer parameter of the texture currently bound to target.
GLint textureParameter(GLenum target, GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(target, name, &value);
    return value;
}

GLint boundTexture2D() {
    // Starting at -1 keeps a query that writes nothing from passing as binding 0.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return bound;
}

}  // namespace

TEST_F(GlTest, TextureTakesItsSamplingAndItsRowsFromTheDescription) {
    // 3 x 2 RGB texels: 9-byte rows, packed (no padding to 4 bytes).
    const std::vector<std::uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    TextureDescription d;
    d.minFilter = GL_NEAREST;
    d.magFilter = GL_NEAREST;
    d.wrap = GL_CLAMP_TO_EDGE;
    d.internalFormat = GL_RGB8;
    d.width = 3;
    d.height = 2;
    d.format = GL_RGB;
    d.pixels = texels.data();
    d.unpackAlignment = 1;
    // When no name is given, makeTexture creates one. Afterwards the 2D binding is 0 and the
    // unpack alignment is back at 4, so it restores both.
    const GLuint name = makeTexture(d);
    ASSERT_NE(0u, name);
    EXPECT_EQ(0, boundTexture2D());
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(4, alignment) << "the default alignment is back";

    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(GL_NEAREST, textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_NEAREST, textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER));
    // The single wrap value is applied to S, T and R.
    for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        EXPECT_EQ(GL_CLAMP_TO_EDGE, textureParameter(GL_TEXTURE_2D, axis)) << axis;
    // A description without compareFunc leaves comparison off.
    EXPECT_EQ(GL_NONE, textureParameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB));
    std::vector<std::uint8_t> back(texels.size());
    // Reading back with pack alignment 1 keeps the 9-byte rows packed, so the bytes compare
    // directly. Alignment is then reset to 4 for the tests that follow.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(texels, back);

    // Set up again under the same name: a depth map read by comparison.
    glBindTexture(GL_TEXTURE_2D, 0);
    // Setting compareFunc turns comparison mode on as well, as the two queries below show.
    TextureDescription depth;
    depth.compareFunc = GL_LEQUAL;
    depth.internalFormat = GL_DEPTH_COMPONENT16;
    depth.width = depth.height = 4;
    depth.format = GL_DEPTH_COMPONENT;
    depth.type = GL_UNSIGNED_SHORT;
    // Passing an existing name makes makeTexture set up that texture again and return the same
    // name. The new 4-texel width shows the old image was replaced.
    EXPECT_EQ(name, makeTexture(depth, name));
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(GL_COMPARE_R_TO_TEXTURE_ARB, textureParameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB));
    EXPECT_EQ(GL_LEQUAL, textureParameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB));
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(4, width);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &name);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(GlTest, ArrayTextureGetsEveryLayer) {
    // One 1 x 1 RGBA texel is 4 bytes, so two layers take 8. Reading back all 8 shows both layers
    // were uploaded.
    const std::vector<std::uint8_t> layers = {10, 20, 30, 40, 50, 60, 70, 80};  // 1 x 1 RGBA, two layers
    TextureDescription d;
    d.target = GL_TEXTURE_2D_ARRAY_EXT;
    d.internalFormat = GL_RGBA8;
    d.width = d.height = 1;
    d.depth = 2;
    d.pixels = layers.data();
    const GLuint name = makeTexture(d);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, name);
    std::vector<std::uint8_t> back(layers.size());
    glGetTexImage(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(layers, back);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, 0);
    glDeleteTextures(1, &name);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(GlTest, BufferSizeFollowsTheRecordAndTheNameIsKeptOnRefill) {
    struct Record {
        float x, y, z;
        std::uint8_t tag[4];
    };
    // Five default-constructed records. The buffer's byte size is 5 × sizeof(Record), whatever
    // padding the struct has.
    const std::vector<Record> records(5);
    const GLuint name = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, records));
    ASSERT_NE(0u, name);
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    // The array-buffer binding is back at 0 after creation.
    EXPECT_EQ(0, bound);

    const std::uint32_t indices[3] = {7, 8, 9};
    // The same name is refilled through another target with three 32-bit indices. Mapping it shows
    // the new contents replaced the old.
    EXPECT_EQ(name, makeBuffer(bufferOf(GL_ELEMENT_ARRAY_BUFFER_ARB, indices, 3), name));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name);
    const auto* held = static_cast<const std::uint32_t*>(glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB));
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(std::vector<std::uint32_t>(indices, indices + 3), std::vector<std::uint32_t>(held, held + 3));
    glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(static_cast<GLsizeiptrARB>(5 * sizeof(Record)), bufferOf(GL_ARRAY_BUFFER_ARB, records).size);
    glDeleteBuffersARB(1, &name);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(GlTest, FramebuffersAreCompleteAndTheCallersStaysBound) {
    TextureDescription colour;
    colour.internalFormat = GL_RGBA8;
    colour.width = colour.height = 8;
    const GLuint colourTexture = makeTexture(colour);
    TextureDescription depth;
    depth.internalFormat = GL_DEPTH_COMPONENT16;
    depth.width = depth.height = 8;
    depth.format = GL_DEPTH_COMPONENT;
    depth.type = GL_UNSIGNED_SHORT;
    const GLuint depthTexture = makeTexture(depth);

    // The caller draws into a framebuffer of its own while another is made.
    FramebufferDescription outer;
    outer.colourTexture = colourTexture;
    // The caller's framebuffer stays bound while the others are made. makeFramebuffer must put
    // that binding back each time.
    const Framebuffer caller = makeFramebuffer(outer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, caller.framebuffer);

    FramebufferDescription withRenderbuffer;
    withRenderbuffer.colourTexture = colourTexture;
    withRenderbuffer.depthStorage = GL_DEPTH_COMPONENT24;
    withRenderbuffer.width = withRenderbuffer.height = 8;
    FramebufferDescription depthOnly;
    depthOnly.depthTexture = depthTexture;
    depthOnly.withoutColour = true;
    for (const FramebufferDescription& d : {withRenderbuffer, depthOnly}) {
        const Framebuffer made = makeFramebuffer(d);
        EXPECT_NE(0u, made.framebuffer);
        // A depth renderbuffer is created exactly when depthStorage is nonzero. The depth-only
        // description gets none and uses depthTexture instead.
        EXPECT_EQ(d.depthStorage != 0, made.depthRenderbuffer != 0);
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
        EXPECT_EQ(static_cast<GLint>(caller.framebuffer), bound);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, made.framebuffer);
        // Both variants must be complete: colour with a renderbuffer depth, and depth texture with
        // no colour.
        EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE_EXT), glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
        // The caller's framebuffer is bound again before the made one and its renderbuffer are
        // deleted.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, caller.framebuffer);
        glDeleteFramebuffersEXT(1, &made.framebuffer);
        if (made.depthRenderbuffer) glDeleteRenderbuffersEXT(1, &made.depthRenderbuffer);
    }
    // The default framebuffer is bound before the caller's is deleted, and the textures go last.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &caller.framebuffer);
    const GLuint textures[2] = {colourTexture, depthTexture};
    glDeleteTextures(2, textures);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
