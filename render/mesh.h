#pragma once
// Meshes and the draw routines of each vertex layout. Every routine is a
// fixed sequence of GL calls: it binds its layout, issues one draw call and
// turns the arrays off again. None changes the pass's state: culling, depth
// and blending are what the pass declared (gl/passState.h), and the terrain
// grids, which must be culled, are drawn in passes that declare culling.

#include <cstdint>
#include <vector>

#include "gl/extensions.h"
#include "render/latticeTower.h"
#include "render/vertexLayouts.h"

class ShaderProgram;

// One procedural primitive (a lattice tower) in the 64-byte layout.
class Mesh {
public:
    // Creates the vertex buffer on first use and uploads all vertices
    // (vertexCount is set from the array).
    void upload();
    // Creates the index buffer and uploads `indices` (the generator's job).
    void uploadIndices();
    // Writes the eight bone weights into every vertex, then uploads.
    void setBoneWeights(const float weights[8]);
    // The same for vertices with minZ <= z <= maxZ only.
    void setBoneWeightsInBand(float minZ, float maxZ, const float weights[8]);
    // Deletes both buffers (the film keeps them to the end).
    void release();

    TowerShape shape;
    std::uint32_t vertexCount = 0;
    std::vector<PrimitiveVertex> vertices;
    std::vector<std::uint32_t> indices;
    int indexCount = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
};

// Draws a mesh as triangles with positions, normals and the two weight sets
// on client units 0 and 1.
void drawMesh(const Mesh& mesh);
// The same with the first `indexCount` indices only.
void drawMesh(const Mesh& mesh, int indexCount);
// Draws `count` runs of the mesh of drawMultiSetMesh: run k is ranges[2k]
// indices from index ranges[2k + 1]. Returns the triangles drawn.
int drawMultiSetRuns(GLuint vertexBuffer, GLuint indexBuffer, const std::uint32_t* ranges, int count);

// (6n - 6)(n - 1) indices of an n x n terrain grid in the 56-byte layout.
int terrainGridIndexCount(int size);
// Draws an n x n grid. Its triangles wind clockwise seen from above: a pass
// keeps the upper side by culling GL_FRONT.
void drawTerrainGrid(int size, GLuint vertexBuffer, GLuint indexBuffer);
// Draws `count` runs of the same grid's triangles, run k being ranges[2k]
// indices from index ranges[2k + 1] of `indexBuffer`, in that order.
void drawTerrainRuns(GLuint vertexBuffer, GLuint indexBuffer, const std::uint32_t* ranges, int count);
// 88-byte layout. Returns triangles drawn.
int drawMultiSetMesh(GLuint vertexBuffer, GLuint indexBuffer, int indexCount);
// 32-byte layout. Returns triangles drawn.
int drawLitTexturedMesh(GLuint vertexBuffer, GLuint indexBuffer, int indexCount);

// Binds a 32-byte-layout vertex buffer for the caller's own draw calls;
// unbindLitTextured turns the arrays off again.
void bindLitTextured(GLuint vertexBuffer);
void unbindLitTextured();

// The unit quad, four vertices in triangle-strip order, in client memory.
extern const QuadVertex UnitQuad[4];
// Points the position and texture-set-0 arrays at four quad vertices in
// client memory for a 4-vertex strip drawn by the caller; unbindUnitQuad
// turns them off.
void bindUnitQuad(const QuadVertex* quad = UnitQuad);
void unbindUnitQuad();

// 24 positions from client memory as 8 triangles.
void drawPositionTriangles(const Vector3* positions);

// A plane approximation: its texture bound as "t" on `program` (texture
// counter restarted), alpha test > 0, a 4-vertex strip from the 20-byte quad
// buffer. The alpha test is the quad's own: it finds and leaves it as it was.
void drawPlaneQuad(GLuint texture, GLuint quadBuffer, ShaderProgram& program);
// The same with the sampler's location looked up beforehand.
void drawPlaneQuad(GLuint texture, GLuint quadBuffer, ShaderProgram& program, GLint samplerLocation);

// Covers clip space (-1..1) with one textured quad in immediate mode; the
// caller sets identity matrices.
void drawFullScreenQuad();

// A buffer object with its client copy.
struct VertexBuffer {
    GLuint buffer = 0;
    std::vector<unsigned char> clientData;
    int count = 0;
    int stride = 0;
};
// Frees the client copy, deletes the buffer, zeroes the counts.
void release(VertexBuffer& vertexBuffer);

// Uploads a client vertex array and a 32-bit index array into a new pair of
// static buffers, unbinding each after filling.
void uploadBufferPair(const void* vertices, int vertexCount, int vertexStride, const std::uint32_t* indices,
                      int indexCount, GLuint* vertexBuffer, GLuint* indexBuffer);
