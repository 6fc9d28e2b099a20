#include "render/mesh.h"

#include <cstring>

#include "gl/oglsl_head.h"

namespace {

const void* offset(std::size_t bytes) { return reinterpret_cast<const void*>(bytes); }

void texCoordArray(int unit, int components, int stride, const void* pointer) {
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glTexCoordPointer(components, GL_FLOAT, stride, pointer);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Units are turned off one by one, each selected first.
void disableTexCoordArrays(int firstUnit, int lastUnit) {
    for (int unit = firstUnit; unit <= lastUnit; ++unit) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void positionAndNormal(int stride) {
    glVertexPointer(3, GL_FLOAT, stride, offset(0));
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, stride, offset(12));
    glEnableClientState(GL_NORMAL_ARRAY);
}

void disablePositionAndNormal() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void unbindBuffers() {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

void bindLitTexturedArrays() {
    positionAndNormal(32);
    texCoordArray(0, 2, 32, offset(24));
}

}  // namespace

void Mesh::upload() {
    // The count follows the array, so a stale count can never read past it.
    vertexCount = static_cast<std::uint32_t>(vertices.size());
    if (vertexBuffer == 0) glGenBuffersARB(1, &vertexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertexCount) * sizeof(PrimitiveVertex),
                    vertices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void Mesh::uploadIndices() {
    if (indexBuffer == 0) glGenBuffersARB(1, &indexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(indices.size()) * sizeof(std::uint32_t),
                    indices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    indexCount = static_cast<int>(indices.size());
}

void Mesh::setBoneWeights(const float weights[8]) {
    for (PrimitiveVertex& v : vertices) std::memcpy(v.weights, weights, sizeof v.weights);
    upload();
}

void Mesh::setBoneWeightsInBand(float minZ, float maxZ, const float weights[8]) {
    for (PrimitiveVertex& v : vertices) {
        if (minZ <= v.position.z && v.position.z <= maxZ) std::memcpy(v.weights, weights, sizeof v.weights);
    }
    upload();
}

void Mesh::release() {
    if (vertexBuffer) glDeleteBuffersARB(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffersARB(1, &indexBuffer);
    vertexBuffer = indexBuffer = 0;
}

void drawMesh(const Mesh& mesh) {
    glDisable(GL_CULL_FACE);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh.vertexBuffer);
    positionAndNormal(64);
    texCoordArray(0, 4, 64, offset(32));
    texCoordArray(1, 4, 64, offset(48));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, mesh.indexBuffer);
    glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, offset(0));
    disablePositionAndNormal();
    disableTexCoordArrays(0, 1);
    unbindBuffers();
}

int terrainGridIndexCount(int size) { return (6 * size - 6) * (size - 1); }

void drawTerrainGrid(int size, GLuint vertexBuffer, GLuint indexBuffer) {
    const std::uint32_t whole[2] = {static_cast<std::uint32_t>(terrainGridIndexCount(size)), 0};
    drawTerrainRuns(vertexBuffer, indexBuffer, whole, 1);
}

void drawTerrainRuns(GLuint vertexBuffer, GLuint indexBuffer, const std::uint32_t* ranges, int count) {
    glEnable(GL_CULL_FACE);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    positionAndNormal(56);
    texCoordArray(0, 2, 56, offset(24));
    texCoordArray(1, 3, 56, offset(32));
    texCoordArray(2, 3, 56, offset(44));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    for (int k = 0; k < count; ++k) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(ranges[2 * k]), GL_UNSIGNED_INT,
                       offset(4 * static_cast<std::size_t>(ranges[2 * k + 1])));
    }
    disablePositionAndNormal();
    disableTexCoordArrays(0, 2);
    unbindBuffers();
    glDisable(GL_CULL_FACE);
}

int drawMultiSetRuns(GLuint vertexBuffer, GLuint indexBuffer, const std::uint32_t* ranges, int count) {
    glDisable(GL_CULL_FACE);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    positionAndNormal(88);
    texCoordArray(0, 2, 88, offset(24));
    texCoordArray(1, 4, 88, offset(32));
    texCoordArray(2, 3, 88, offset(48));
    texCoordArray(3, 3, 88, offset(60));
    texCoordArray(4, 4, 88, offset(72));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    int triangles = 0;
    for (int k = 0; k < count; ++k) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(ranges[2 * k]), GL_UNSIGNED_INT,
                       offset(4 * static_cast<std::size_t>(ranges[2 * k + 1])));
        triangles += static_cast<int>(ranges[2 * k] / 3);
    }
    disablePositionAndNormal();
    disableTexCoordArrays(0, 4);
    unbindBuffers();
    return triangles;
}

int drawMultiSetMesh(GLuint vertexBuffer, GLuint indexBuffer, int indexCount) {
    const std::uint32_t whole[2] = {static_cast<std::uint32_t>(indexCount), 0};
    return drawMultiSetRuns(vertexBuffer, indexBuffer, whole, 1);
}

int drawLitTexturedMesh(GLuint vertexBuffer, GLuint indexBuffer, int indexCount) {
    glDisable(GL_CULL_FACE);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    bindLitTexturedArrays();
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, offset(0));
    disablePositionAndNormal();
    disableTexCoordArrays(0, 0);
    unbindBuffers();
    return indexCount / 3;
}

void bindLitTextured(GLuint vertexBuffer) {
    glDisable(GL_CULL_FACE);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    bindLitTexturedArrays();
}

void unbindLitTextured() {
    disablePositionAndNormal();
    disableTexCoordArrays(0, 0);
    unbindBuffers();
    glEnable(GL_CULL_FACE);
}

const QuadVertex UnitQuad[4] = {
    {{-1, -1, 0}, 0, 0},
    {{1, -1, 0}, 1, 0},
    {{-1, 1, 0}, 0, 1},
    {{1, 1, 0}, 1, 1},
};

void bindUnitQuad(const QuadVertex* quad) {
    glDisable(GL_CULL_FACE);
    // Client memory: no buffer may be bound.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glVertexPointer(3, GL_FLOAT, sizeof(QuadVertex), &quad[0].position);
    glEnableClientState(GL_VERTEX_ARRAY);
    texCoordArray(0, 2, sizeof(QuadVertex), &quad[0].u);
}

void unbindUnitQuad() {
    glDisableClientState(GL_VERTEX_ARRAY);
    disableTexCoordArrays(0, 0);
    glEnable(GL_CULL_FACE);
}

void drawPositionTriangles(const Vector3* positions) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glVertexPointer(3, GL_FLOAT, sizeof(Vector3), positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 24);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void drawPlaneQuad(GLuint texture, GLuint quadBuffer, ShaderProgram& program) {
    drawPlaneQuad(texture, quadBuffer, program, program.uniformLocation("t"));
}

void drawPlaneQuad(GLuint texture, GLuint quadBuffer, ShaderProgram& program, GLint samplerLocation) {
    program.textureUnitCounter = 0;
    program.bindTexture(samplerLocation, GL_TEXTURE_2D, texture);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glDisable(GL_CULL_FACE);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, quadBuffer);
    glVertexPointer(3, GL_FLOAT, sizeof(QuadVertex), offset(0));
    glEnableClientState(GL_VERTEX_ARRAY);
    texCoordArray(0, 2, sizeof(QuadVertex), offset(12));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    disableTexCoordArrays(0, 0);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
}

void drawFullScreenQuad() {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
}

void release(VertexBuffer& vertexBuffer) {
    vertexBuffer.clientData.clear();
    vertexBuffer.clientData.shrink_to_fit();
    if (vertexBuffer.buffer) glDeleteBuffersARB(1, &vertexBuffer.buffer);
    vertexBuffer.buffer = 0;
    vertexBuffer.count = 0;
    vertexBuffer.stride = 0;
}

void uploadBufferPair(const void* vertices, int vertexCount, int vertexStride, const std::uint32_t* indices,
                      int indexCount, GLuint* vertexBuffer, GLuint* indexBuffer) {
    glGenBuffersARB(1, vertexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, *vertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertexCount) * vertexStride, vertices,
                    GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glGenBuffersARB(1, indexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, *indexBuffer);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(indexCount) * sizeof(std::uint32_t),
                    indices, GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}
