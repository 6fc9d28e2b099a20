// The GL half of the terrain: height texture, buffers and the shadow mask.

#include "gl/extensions.h"
#include "landscape/terrain.h"

void Terrain::upload() {
    const GLsizei n = static_cast<GLsizei>(gridSize);
    std::vector<float> heights(vertices.size());
    for (std::size_t k = 0; k < vertices.size(); ++k) heights[k] = vertices[k].position.z;

    glGenTextures(1, &heightTexture);
    glBindTexture(GL_TEXTURE_2D, heightTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA16F_ARB, n, n, 0, GL_ALPHA, GL_FLOAT, heights.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    if (vertexBuffer == 0) glGenBuffersARB(1, &vertexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertices.size() * sizeof(TerrainVertex)),
                    vertices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

    if (indexBuffer == 0) glGenBuffersARB(1, &indexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(indices.size() * sizeof(std::uint32_t)),
                    indices.data(), GL_STATIC_DRAW_ARB);

    std::vector<std::uint32_t> blockIndices;
    std::vector<TerrainVertex> blockVertices;
    blocks = terrainBlocks(vertices, gridSize, 16, blockIndices, &blockVertices);
    if (blockVertexBuffer == 0) glGenBuffersARB(1, &blockVertexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, blockVertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(blockVertices.size() * sizeof(TerrainVertex)),
                    blockVertices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    if (blockIndexBuffer == 0) glGenBuffersARB(1, &blockIndexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, blockIndexBuffer);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB,
                    static_cast<GLsizeiptrARB>(blockIndices.size() * sizeof(std::uint32_t)), blockIndices.data(),
                    GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

void Terrain::computeShadows(const Vector3& sunPosition) {
    const std::vector<std::uint8_t> mask = computeShadowMask(*this, sunPosition);
    const GLsizei n = static_cast<GLsizei>(gridSize);
    const bool first = shadowTexture == 0;
    if (first) glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (first) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, n, n, 0, GL_ALPHA, GL_UNSIGNED_BYTE, mask.data());
    } else {
        // Same size every frame of a sun movement: refill in place.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, n, GL_ALPHA, GL_UNSIGNED_BYTE, mask.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}
