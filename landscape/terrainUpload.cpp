// The GL half of the terrain: height texture, buffers and the shadow mask.

#include "gl/extensions.h"
#include "gl/glObjects.h"
#include "landscape/terrain.h"

// Turns the processor-side grid into GL objects. upload makes a one-channel float height texture
// and uploads the vertex and index buffers. It then cuts the grid into 16-cell blocks, each with
// its own vertex copy, and puts their full and coarse triangles in one index buffer.
// computeShadows builds the mask on the processor and uploads it; both need a current GL context
// and a filled grid.
void Terrain::upload() {
    const GLsizei n = static_cast<GLsizei>(gridSize);
    // Element k = i * n + j lands in texel row i, column j.
    std::vector<float> heights(vertices.size());
    for (std::size_t k = 0; k < vertices.size(); ++k) heights[k] = vertices[k].position.z;

    TextureDescription heightMap;
    heightMap.wrap = GL_CLAMP_TO_EDGE;
    heightMap.internalFormat = GL_ALPHA16F_ARB;
    heightMap.width = heightMap.height = n;
    heightMap.format = GL_ALPHA;
    heightMap.type = GL_FLOAT;
    heightMap.pixels = heights.data();
    heightTexture = makeTexture(heightMap);

    vertexBuffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, vertices), vertexBuffer);
    indexBuffer = makeBuffer(bufferOf(GL_ELEMENT_ARRAY_BUFFER_ARB, indices), indexBuffer);

    std::vector<std::uint32_t> blockIndices, coarseIndices;
    std::vector<TerrainVertex> blockVertices;
    // A 16-cell block suits both coarse steps: level 0 (step 2) gets 8 steps and level 1 (step 4)
    // exactly the four it needs.
    blocks = terrainBlocks(vertices, gridSize, 16, blockIndices, &blockVertices, &coarseIndices);
    // One buffer: the coarse triangles follow the full ones.
    const auto fullCount = static_cast<std::uint32_t>(blockIndices.size());
    // Coarse offsets count from the start of coarseIndices; adding the full count turns them into
    // offsets in the joined buffer, e.g. 0 becomes 6000 after 6000 full indices.
    for (TerrainBlock& block : blocks)
        for (TerrainBlock::Coarse& coarse : block.coarse) coarse.firstIndex += fullCount;
    blockIndices.insert(blockIndices.end(), coarseIndices.begin(), coarseIndices.end());
    blockVertexBuffer = makeBuffer(bufferOf(GL_ARRAY_BUFFER_ARB, blockVertices), blockVertexBuffer);
    blockIndexBuffer = makeBuffer(bufferOf(GL_ELEMENT_ARRAY_BUFFER_ARB, blockIndices), blockIndexBuffer);
}

void Terrain::computeShadows(const Vector3& sunPosition) {
    const std::vector<std::uint8_t> mask = computeShadowMask(*this, sunPosition);
    const GLsizei n = static_cast<GLsizei>(gridSize);
    if (shadowTexture == 0) {
        TextureDescription shadowMask;
        shadowMask.wrap = GL_CLAMP_TO_EDGE;
        shadowMask.internalFormat = GL_ALPHA8;
        shadowMask.width = shadowMask.height = n;
        shadowMask.format = GL_ALPHA;
        shadowMask.pixels = mask.data();
        // A row is n single bytes, e.g. 257, not a multiple of the default four-byte alignment.
        shadowMask.unpackAlignment = 1;
        shadowTexture = makeTexture(shadowMask);
        return;
    }
    // Same size every frame of a sun movement: refill in place.
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, n, GL_ALPHA, GL_UNSIGNED_BYTE, mask.data());
    // Restores the default alignment of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}
