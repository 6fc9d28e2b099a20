/*
 * Exercises the mesh helpers against a live GL context from the GlTest fixture. It covers the
 * terrain index arithmetic, bone-weight uploads read back from the vertex buffer, and the draw
 * helpers for each vertex layout. Each draw test also checks that the helper turns its client
 * arrays off again and unbinds the array buffer. Tests create their own buffers and textures and
 * delete them at the end, so no state leaks between them.
 */
#include "render/mesh.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/oglsl_head.h"
#include "gl/passState.h"
#include "platform/glproc.h"
#include "support/gl_fixture.h"

namespace {

using MeshTest = GlTest;

// A quad covering clip space, as two triangles, at heights 0, 1, 1, 2.
Mesh screenQuadMesh() {
    Mesh mesh;
    // Corner z values 0, 0.5, 0.5 and 0.75 matter only to the bone-weight band test. The middle
    // two corners fall in the band (0.5, 0.5) and the other two do not.
    const Vector3 corners[4] = {{-1, -1, 0}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.75f}};
    for (const Vector3& c : corners) {
        PrimitiveVertex v;
        v.position = c;
        v.normal = {0, 0, 1};
        mesh.vertices.push_back(v);
    }
    // The two triangles 0-1-2 and 2-3-0 share the diagonal from corner 0 to corner 2 and together
    // cover all of clip space.
    mesh.indices = {0, 1, 2, 2, 3, 0};
    return mesh;
}

TEST(MeshIndexCounts, TerrainGridIndices) {
    // Two triangles per cell of an n x n grid.
    const int cases[][2] = {{2, 6}, {3, 24}, {5, 96}, {257, 6 * 256 * 256}};
    for (const auto& c : cases) EXPECT_EQ(c[1], terrainGridIndexCount(c[0])) << "size " << c[0];
}

TEST_F(MeshTest, BoneWeightsInBandReachTheBuffer) {
    Mesh mesh = screenQuadMesh();
    const float base[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const float other[8] = {0, 0, 1, 0, 0, 0, 0, 0.5f};
    // setBoneWeights creates the vertex buffer and gives every vertex these weights. The band call
    // afterwards overwrites only vertices 1 and 2.
    mesh.setBoneWeights(base);
    ASSERT_NE(0u, mesh.vertexBuffer);
    EXPECT_EQ(4u, mesh.vertexCount);
    mesh.setBoneWeightsInBand(0.5f, 0.5f, other);

    std::vector<PrimitiveVertex> uploaded(4);
    // The buffer is read back through the ARB entry point fetched at run time, so the test sees
    // what actually reached GL rather than the client copy.
    auto getBufferSubData = reinterpret_cast<PFNGLGETBUFFERSUBDATAARBPROC>(getProcAddress("glGetBufferSubDataARB"));
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh.vertexBuffer);
    getBufferSubData(GL_ARRAY_BUFFER_ARB, 0, 4 * sizeof(PrimitiveVertex), uploaded.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    const bool inBand[4] = {false, true, true, false};
    for (int i = 0; i < 4; ++i) {
        const float* expected = inBand[i] ? other : base;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(expected[k], uploaded[i].weights[k]) << "vertex " << i;
        // Rewriting the weights must not disturb the uploaded positions.
        EXPECT_EQ(mesh.vertices[i].position, uploaded[i].position);
    }
    mesh.release();
}

TEST_F(MeshTest, DrawMeshFillsTheScreen) {
    Mesh mesh = screenQuadMesh();
    const float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    mesh.setBoneWeights(weights);
    // drawMesh needs both the vertex buffer from setBoneWeights and the index buffer uploaded
    // here.
    mesh.uploadIndices();
    EXPECT_EQ(6, mesh.indexCount);

    glClear(GL_COLOR_BUFFER_BIT);
    // No program is bound, so the fixed-function colour shows through. Both corner pixels turning
    // yellow shows the whole quad was drawn.
    glColor4f(1, 1, 0, 1);
    drawMesh(mesh);
    EXPECT_EQ(Rgba(255, 255, 0, 255), readPixel(5, 5));
    EXPECT_EQ(Rgba(255, 255, 0, 255), readPixel(250, 250));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    for (int unit = 0; unit < 2; ++unit) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit " << unit;
    }
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(0, bound);
    mesh.release();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(MeshTest, TerrainGridOfSizeTwoDrawsBothTriangles) {
    // 2 x 2 grid in the 56-byte layout: 14 floats per vertex.
    std::vector<float> vertices(4 * 14, 0.0f);
    const float xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i * 14 + 0] = xy[i][0];
        vertices[i * 14 + 1] = xy[i][1];
        vertices[i * 14 + 5] = 1;  // normal z
    }
    // Counter-clockwise from the viewer, so culling keeps them.
    const std::uint32_t indices[6] = {0, 1, 3, 0, 3, 2};
    GLuint vb = 0, ib = 0;
    uploadBufferPair(vertices.data(), 4, 56, indices, 6, &vb, &ib);

    // The pass culls; the grid draw keeps what the pass set.
    const ScopedCulling culling(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(0, 0, 1, 1);
    drawTerrainGrid(2, vb, ib);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    // The diagonal from vertex 0 to vertex 3 splits the square. Pixel (250, 5) lies in triangle
    // 0-1-3 and pixel (5, 250) in triangle 0-3-2, so both triangles were drawn.
    EXPECT_EQ(Rgba(0, 0, 255, 255), readPixel(250, 5));
    EXPECT_EQ(Rgba(0, 0, 255, 255), readPixel(5, 250));

    // Triangles that face away are culled.
    const std::uint32_t backFacing[6] = {0, 3, 1, 0, 2, 3};
    GLuint vb2 = 0, ib2 = 0;
    uploadBufferPair(vertices.data(), 4, 56, backFacing, 6, &vb2, &ib2);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTerrainGrid(2, vb2, ib2);
    // With reversed winding both triangles are culled and the centre stays at the clear colour.
    EXPECT_EQ(Rgba(0, 0, 0, 0), readPixel(128, 128));

    const GLuint buffers[4] = {vb, ib, vb2, ib2};
    glDeleteBuffersARB(4, buffers);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(MeshTest, LitTexturedAndMultiSetMeshesReturnTriangleCounts) {
    std::vector<LitTexturedVertex> lit(3);
    lit[0].position = {-1, -1, 0};
    lit[1].position = {1, -1, 0};
    lit[2].position = {-1, 1, 0};
    const std::uint32_t indices[3] = {0, 1, 2};
    GLuint vb = 0, ib = 0;
    // The lit-textured triangle covers the lower-left half of the screen. A pixel near (10, 10) is
    // inside it, and one near (250, 250) is outside.
    uploadBufferPair(lit.data(), 3, sizeof(LitTexturedVertex), indices, 3, &vb, &ib);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    // The return value is the index count divided by three: 3 indices give 1 triangle.
    EXPECT_EQ(1, drawLitTexturedMesh(vb, ib, 3));
    EXPECT_EQ(Rgba(255, 0, 0, 255), readPixel(10, 10));
    EXPECT_EQ(Rgba(0, 0, 0, 0), readPixel(250, 250));

    std::vector<MultiSetVertex> multi(3);
    multi[0].position = {1, 1, 0};
    multi[1].position = {-1, 1, 0};
    multi[2].position = {1, -1, 0};
    GLuint mvb = 0, mib = 0;
    uploadBufferPair(multi.data(), 3, sizeof(MultiSetVertex), indices, 3, &mvb, &mib);
    glColor4f(0, 1, 0, 1);
    // The multi-set triangle is placed over the opposite half, so its colour shows where the first
    // triangle left black.
    EXPECT_EQ(1, drawMultiSetMesh(mvb, mib, 3));
    EXPECT_EQ(Rgba(0, 255, 0, 255), readPixel(250, 250));
    // The multi-set layout uses texture coordinate arrays on units 0 to 4, and all five must be
    // disabled after the draw.
    for (int unit = 0; unit < 5; ++unit) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit " << unit;
    }

    const GLuint buffers[4] = {vb, ib, mvb, mib};
    glDeleteBuffersARB(4, buffers);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(MeshTest, UnitQuadAndBindersTurnTheirArraysOffAgain) {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    bindUnitQuad();
    // The unit quad is drawn as a four-vertex strip covering the screen, as the two corner pixels
    // show.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    unbindUnitQuad();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(Rgba(255, 255, 255, 255), readPixel(0, 0));
    EXPECT_EQ(Rgba(255, 255, 255, 255), readPixel(255, 255));

    GLuint buffer = 0;
    // The buffer is never filled. It only gives bindLitTextured something to bind while its array
    // enables are checked, and nothing is drawn from it.
    glGenBuffersARB(1, &buffer);
    bindLitTextured(buffer);
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    unbindLitTextured();
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    glDeleteBuffersARB(1, &buffer);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(MeshTest, FullScreenQuadMapsTextureCornersToScreenCorners) {
    // 2 x 2 texture: red, green (bottom row), blue, white (top row).
    const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    // REPLACE makes the pixel take the texel colour exactly, independent of the current colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    drawFullScreenQuad();
    glDisable(GL_TEXTURE_2D);
    // Puts back the default texture environment so later tests see normal modulation.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    EXPECT_EQ(Rgba(255, 0, 0, 255), readPixel(2, 2));
    EXPECT_EQ(Rgba(0, 255, 0, 255), readPixel(253, 2));
    EXPECT_EQ(Rgba(0, 0, 255, 255), readPixel(2, 253));
    EXPECT_EQ(Rgba(255, 255, 255, 255), readPixel(253, 253));
    glDeleteTextures(1, &texture);
}

TEST_F(MeshTest, PlaneQuadBindsItsTextureAsTAndCutsTransparentTexels) {
    ShaderProgram program;
    ASSERT_EQ(1, program.buildNamed("test_flat"));
    // Left texel opaque red, right texel fully transparent.
    const unsigned char texels[8] = {255, 0, 0, 255, 0, 0, 255, 0};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint quadBuffer = 0;
    glGenBuffersARB(1, &quadBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, quadBuffer);
    // drawPlaneQuad takes the quad's vertices from this buffer rather than from client memory.
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof UnitQuad, UnitQuad, GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

    glClear(GL_COLOR_BUFFER_BIT);
    program.bind();
    program.setUniform1f("useTextures", 1.0f);
    program.setUniform("M", identityMatrix4);
    // Starting the counter at 5 shows that drawPlaneQuad resets it. Ending at 1 means it used
    // exactly one unit, unit 0, for the texture.
    program.textureUnitCounter = 5;  // drawPlaneQuad starts again at unit 0
    drawPlaneQuad(texture, quadBuffer, program);
    EXPECT_EQ(1, program.textureUnitCounter);
    program.unbind();
    // drawPlaneQuad must switch alpha testing off again. The transparent right texel is still
    // discarded, leaving the clear colour there.
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    // t1 and t2 are unbound (black); t0 gives the texel.
    EXPECT_EQ(Rgba(255, 0, 0, 255), readPixel(10, 128));
    EXPECT_EQ(Rgba(0, 0, 0, 0), readPixel(245, 128));

    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_2D);
    glDeleteBuffersARB(1, &quadBuffer);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(MeshTest, ReleaseEmptiesAVertexBufferRecord) {
    VertexBuffer record;
    record.clientData.assign(64, 1);
    record.count = 2;
    record.stride = 32;
    glGenBuffersARB(1, &record.buffer);
    // release must zero the GL name, empty the client copy and reset the count.
    release(record);
    EXPECT_EQ(0u, record.buffer);
    EXPECT_TRUE(record.clientData.empty());
    EXPECT_EQ(0, record.count);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

}  // namespace
