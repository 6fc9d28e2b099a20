/*
 * Drives the fixed-function vertex-array path for several vertex layouts. A draw binds a buffer,
 * then points the position, normal and per-unit texture-coordinate arrays at fields of the vertex
 * record through offsetof. It then issues its draw call, disables those arrays and unbinds the
 * buffers. Mesh keeps a processor-side copy of its vertices and indices and pushes them to buffer
 * objects through makeBuffer; the bone-weight setters edit that copy and upload it again. The
 * bind/unbind pairs split setup from drawing so callers can issue their own draws in between, and
 * drawFullScreenQuad alone uses immediate mode.
 */
#include "render/mesh.h"

#include <cstddef>
#include <cstring>

#include "gl/glObjects.h"
#include "gl/oglsl_head.h"
#include "gl/passState.h"

namespace {

// Turns a byte offset into the pointer argument the gl*Pointer and draw calls take; while a buffer
// is bound, GL reads it as an offset into that buffer.
const void* offset(std::size_t bytes) { return reinterpret_cast<const void*>(bytes); }

template <typename Vertex>
constexpr int strideOf() {
    return static_cast<int>(sizeof(Vertex));
}

void texCoordArray(int unit, int components, int stride, const void* pointer) {
    // The client unit must be selected first: glTexCoordPointer and glEnableClientState apply to
    // whichever unit is client-active, and that unit stays selected afterwards.
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glTexCoordPointer(components, GL_FLOAT, stride, pointer);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Units are turned off one by one, each selected first.
void disableTexCoordArrays(int firstUnit, int lastUnit) {
    // The range is inclusive, and on return lastUnit is left as the client-active unit, so code
    // that sets a texture-coordinate pointer next must select its unit again, as texCoordArray
    // does.
    for (int unit = firstUnit; unit <= lastUnit; ++unit) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

// The position and normal of a buffer of `Vertex` records.
template <typename Vertex>
void positionAndNormal() {
    // The stride is the whole record and the offsets come from offsetof, so one template serves
    // each vertex struct with position and normal fields; a buffer must already be bound for the
    // offsets to mean anything.
    glVertexPointer(3, GL_FLOAT, strideOf<Vertex>(), offset(offsetof(Vertex, position)));
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, strideOf<Vertex>(), offset(offsetof(Vertex, normal)));
    glEnableClientState(GL_NORMAL_ARRAY);
}

// Texture-coordinate set `unit` of a buffer of `Vertex` records, at `at`.
template <typename Vertex>
void texCoordArray(int unit, int components, std::size_t at) {
    // at is a byte offset inside the record, for example offsetof(TerrainVertex, u).
    texCoordArray(unit, components, strideOf<Vertex>(), offset(at));
}

void disablePositionAndNormal() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// Both targets must end at 0: with a buffer still bound, later client-memory pointers such as
// those of bindUnitQuad would be read as offsets into it.
void unbindBuffers() {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

// Shared by drawLitTexturedMesh and bindLitTextured so both set up the 32-byte layout identically:
// position, normal and two coordinates on unit 0.
void bindLitTexturedArrays() {
    positionAndNormal<LitTexturedVertex>();
    texCoordArray<LitTexturedVertex>(0, 2, offsetof(LitTexturedVertex, u));
}

}  // namespace

void Mesh::upload() {
    // The count follows the array, so a stale count can never read past it.
    vertexCount = static_cast<std::uint32_t>(vertices.size());
    vertexBuffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, vertices), vertexBuffer);
}

void Mesh::uploadIndices() {
    indexBuffer = makeBuffer(bufferOf(GL_ELEMENT_ARRAY_BUFFER_ARB, indices), indexBuffer);
    // indexCount changes only here, so after indices are edited, the count drawMesh uses stays
    // stale until uploadIndices runs again.
    indexCount = static_cast<int>(indices.size());
}

void Mesh::setBoneWeights(const float weights[8]) {
    // Copies sizeof v.weights bytes, so the caller's array must be at least as long as the
    // vertex's weights field; each call re-uploads the whole vertex array.
    for (PrimitiveVertex& v : vertices) std::memcpy(v.weights, weights, sizeof v.weights);
    upload();
}

void Mesh::setBoneWeightsInBand(float minZ, float maxZ, const float weights[8]) {
    for (PrimitiveVertex& v : vertices) {
        // Both bounds are inclusive. Vertices outside the band keep their weights, and the upload
        // runs even when no vertex matched.
        if (minZ <= v.position.z && v.position.z <= maxZ) std::memcpy(v.weights, weights, sizeof v.weights);
    }
    upload();
}

void Mesh::release() {
    if (vertexBuffer) glDeleteBuffersARB(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffersARB(1, &indexBuffer);
    // Zeroing the handles means a second release, or one on a mesh never uploaded, deletes
    // nothing.
    vertexBuffer = indexBuffer = 0;
}

void drawMesh(const Mesh& mesh) { drawMesh(mesh, mesh.indexCount); }

void drawMesh(const Mesh& mesh, int indexCount) {
    // The array buffer is bound before the pointer calls because those calls capture the currently
    // bound buffer together with the offset.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh.vertexBuffer);
    positionAndNormal<PrimitiveVertex>();
    // The eight weights are split across two four-component sets: unit 0 reads weights[0..3], and
    // unit 1 reads weights[4..7] starting 16 bytes later.
    texCoordArray<PrimitiveVertex>(0, 4, offsetof(PrimitiveVertex, weights));
    texCoordArray<PrimitiveVertex>(1, 4, offsetof(PrimitiveVertex, weights) + 4 * sizeof(float));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, mesh.indexBuffer);
    // Reads 32-bit indices from byte 0 of the index buffer; a smaller indexCount draws only the
    // leading triangles.
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, offset(0));
    disablePositionAndNormal();
    disableTexCoordArrays(0, 1);
    unbindBuffers();
}

// Six indices per grid cell over (size - 1) squared cells. Size 3 gives (18 - 6) * 2 = 24 indices,
// four cells of two triangles each, and size 1 gives 0.
int terrainGridIndexCount(int size) { return (6 * size - 6) * (size - 1); }

void drawTerrainGrid(int size, GLuint vertexBuffer, GLuint indexBuffer) {
    // Builds one run covering the whole grid from index 0, in the {count, first} pair layout that
    // drawTerrainRuns reads.
    const std::uint32_t whole[2] = {static_cast<std::uint32_t>(terrainGridIndexCount(size)), 0};
    drawTerrainRuns(vertexBuffer, indexBuffer, whole, 1);
}

void drawTerrainRuns(GLuint vertexBuffer, GLuint indexBuffer, const std::uint32_t* ranges, int count) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    positionAndNormal<TerrainVertex>();
    texCoordArray<TerrainVertex>(0, 2, offsetof(TerrainVertex, u));
    // Units 1 and 2 carry three-component tangent and bitangent vectors as texture coordinates.
    texCoordArray<TerrainVertex>(1, 3, offsetof(TerrainVertex, tangent));
    texCoordArray<TerrainVertex>(2, 3, offsetof(TerrainVertex, bitangent));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    for (int k = 0; k < count; ++k) {
        // The start index is scaled by 4, the byte size of one 32-bit index: the run {600, 1200}
        // draws 600 indices from byte 4800.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(ranges[2 * k]), GL_UNSIGNED_INT,
                       offset(4 * static_cast<std::size_t>(ranges[2 * k + 1])));
    }
    disablePositionAndNormal();
    disableTexCoordArrays(0, 2);
    unbindBuffers();
}

int drawMultiSetRuns(GLuint vertexBuffer, GLuint indexBuffer, const std::uint32_t* ranges, int count) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    positionAndNormal<MultiSetVertex>();
    texCoordArray<MultiSetVertex>(0, 2, offsetof(MultiSetVertex, set0));
    texCoordArray<MultiSetVertex>(1, 4, offsetof(MultiSetVertex, set1));
    texCoordArray<MultiSetVertex>(2, 3, offsetof(MultiSetVertex, set2));
    texCoordArray<MultiSetVertex>(3, 3, offsetof(MultiSetVertex, set3));
    texCoordArray<MultiSetVertex>(4, 4, offsetof(MultiSetVertex, set4));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    int triangles = 0;
    for (int k = 0; k < count; ++k) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(ranges[2 * k]), GL_UNSIGNED_INT,
                       offset(4 * static_cast<std::size_t>(ranges[2 * k + 1])));
        // Counts by integer division per run: ranges {300, 0, 7, 300} report 100 + 2 = 102, and GL
        // likewise draws no triangle from the seventh index of the second run.
        triangles += static_cast<int>(ranges[2 * k] / 3);
    }
    disablePositionAndNormal();
    // Units 0 to 4 match the five sets enabled above; disabling fewer would leave stale arrays
    // enabled for the next draw.
    disableTexCoordArrays(0, 4);
    unbindBuffers();
    return triangles;
}

int drawMultiSetMesh(GLuint vertexBuffer, GLuint indexBuffer, int indexCount) {
    const std::uint32_t whole[2] = {static_cast<std::uint32_t>(indexCount), 0};
    return drawMultiSetRuns(vertexBuffer, indexBuffer, whole, 1);
}

int drawLitTexturedMesh(GLuint vertexBuffer, GLuint indexBuffer, int indexCount) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    bindLitTexturedArrays();
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, offset(0));
    disablePositionAndNormal();
    disableTexCoordArrays(0, 0);
    unbindBuffers();
    // The triangle count assumes indexCount is a multiple of 3; any remainder is dropped.
    return indexCount / 3;
}

void bindLitTextured(GLuint vertexBuffer) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    // The index buffer is left to the caller, which binds its own before drawing.
    bindLitTexturedArrays();
}

void unbindLitTextured() {
    disablePositionAndNormal();
    disableTexCoordArrays(0, 0);
    // unbindBuffers also clears any element buffer the caller bound between bindLitTextured and
    // this call.
    unbindBuffers();
}

// In strip order, vertices 0,1,2 and 1,2,3 form the two triangles covering -1..1, with u and v
// running 0..1 across the same corners.
const QuadVertex UnitQuad[4] = {
    {{-1, -1, 0}, 0, 0},
    {{1, -1, 0}, 1, 0},
    {{-1, 1, 0}, 0, 1},
    {{1, 1, 0}, 1, 1},
};

void bindUnitQuad(const QuadVertex* quad) {
    // Client memory: no buffer may be bound.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    // The pointers go straight into the caller's array, so quad must stay alive until the caller's
    // draw and unbindUnitQuad; no normal array is set.
    glVertexPointer(3, GL_FLOAT, sizeof(QuadVertex), &quad[0].position);
    glEnableClientState(GL_VERTEX_ARRAY);
    texCoordArray(0, 2, sizeof(QuadVertex), &quad[0].u);
}

void unbindUnitQuad() {
    glDisableClientState(GL_VERTEX_ARRAY);
    disableTexCoordArrays(0, 0);
}

void drawPositionTriangles(const Vector3* positions) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glVertexPointer(3, GL_FLOAT, sizeof(Vector3), positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The count is fixed at 24 vertices, so positions must hold at least 24 Vector3 values. The
    // unbind above makes GL read that array directly.
    glDrawArrays(GL_TRIANGLES, 0, 24);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void drawPlaneQuad(GLuint texture, GLuint quadBuffer, ShaderProgram& program) {
    drawPlaneQuad(texture, quadBuffer, program, program.uniformLocation("t"));
}

void drawPlaneQuad(GLuint texture, GLuint quadBuffer, ShaderProgram& program, GLint samplerLocation) {
    program.textureUnitCounter = 0;
    program.bindTexture(samplerLocation, GL_TEXTURE_2D, texture);
    const ScopedCapability cutOut(GL_ALPHA_TEST, true);
    // GL_GREATER with 0 discards only fragments whose alpha is exactly 0, cutting the plane's
    // shape out of the quad.
    glAlphaFunc(GL_GREATER, 0.0f);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, quadBuffer);
    glVertexPointer(3, GL_FLOAT, sizeof(QuadVertex), offset(offsetof(QuadVertex, position)));
    glEnableClientState(GL_VERTEX_ARRAY);
    texCoordArray<QuadVertex>(0, 2, offsetof(QuadVertex, u));
    // Draws four strip vertices from quadBuffer; like bindUnitQuad, this sets no normals.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    disableTexCoordArrays(0, 0);
    // Only the array buffer is unbound, because this draw never binds an element buffer.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void drawFullScreenQuad() {
    // Immediate mode needs no buffer. The vertices run counter-clockwise from the lower-left
    // corner with matching texture corners, so texture (0,0) lands at clip (-1,-1).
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
    // clear keeps the vector's capacity; shrink_to_fit asks it to release that memory too.
    vertexBuffer.clientData.shrink_to_fit();
    if (vertexBuffer.buffer) glDeleteBuffersARB(1, &vertexBuffer.buffer);
    vertexBuffer.buffer = 0;
    vertexBuffer.count = 0;
    vertexBuffer.stride = 0;
}

// The vertex count is widened to GLsizeiptrARB before it is multiplied by the stride, so large
// arrays do not overflow int: 100000 vertices of 88 bytes give 8800000 bytes.
void uploadBufferPair(const void* vertices, int vertexCount, int vertexStride, const std::uint32_t* indices,
                      int indexCount, GLuint* vertexBuffer, GLuint* indexBuffer) {
    *vertexBuffer = makeBuffer({GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertexCount) * vertexStride, vertices});
    *indexBuffer = makeBuffer(bufferOf(GL_ELEMENT_ARRAY_BUFFER_ARB, indices, static_cast<std::size_t>(indexCount)));
}
