#pragma once
// The model file: a tree of node records, depth first, each record followed
// by its children's. Little-endian throughout; no file header, no record
// count, no end marker: the child counts give the extent.
//
// Record, in file order:
//   int32 type            0 or 1 group node, 2 mesh node, 3 bone
//   header (20 bytes)     float startTime, float (unused), int32 keysPerTime,
//                         float (unused), int32 keyCount
//   name                  bytes up to a 0 byte (at most 4095 before it)
//   int32 childCount
//   skin block (72)       type 2 only: byte skinned, 3 padding, 16 floats of a
//                         column-major matrix (kept, not used), int32 reserved
//   key frames            keyCount x 12 halves: the 3x3 part column by column,
//                         then the translation; absolute (model space)
//   mesh body             type 2 only: int32 vertexCount, int32 triangleCount,
//                         float scale; per vertex x, y, z as sbyte (value *
//                         scale / 127) and, when skinned, one byte: the name of
//                         the bone that moves it; 3 bytes of indices per triangle
//
// This file holds the format alone, without GL: the reader that checks
// every read against what is left (and every count and index), and the
// writer the model builder uses. Building scene nodes from it is
// scene/modelLoader.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kModelSkinBlockSize = 72;
constexpr int kModelHalvesPerKey = 12;
constexpr int kModelMaxNameLength = 4095;
// Deeper trees than this are refused: the reader recurses once per level.
constexpr int kModelMaxDepth = 64;
// 8-bit indices reach 256 vertices.
constexpr int kModelMaxVertices = 256;

enum ModelRecordType : std::int32_t {
    kModelGroup0 = 0,
    kModelGroup = 1,
    kModelMesh = 2,
    kModelBone = 3,
};

// The 20-byte header of a record, as stored.
struct ModelHeader {
    float startTime = 0.0f;
    float unused1 = 0.0f;
    std::int32_t keysPerTime = 0;
    float unused3 = 0.0f;
    std::int32_t keyCount = 0;
};

struct ModelRecord {
    std::int32_t type = kModelGroup;
    ModelHeader header;
    std::string name;
    std::uint8_t skinBlock[kModelSkinBlockSize] = {};  // type 2 only
    std::vector<std::uint16_t> keyHalves;              // 12 per key frame
    // Mesh body (type 2).
    float scale = 0.0f;
    std::vector<std::int8_t> positions;  // 3 per vertex
    std::vector<char> boneNames;         // 1 per vertex when skinned
    std::vector<std::uint8_t> indices;   // 3 per triangle
    std::vector<ModelRecord> children;

    bool skinned() const { return type == kModelMesh && skinBlock[0] != 0; }
    int vertexCount() const { return static_cast<int>(positions.size() / 3); }
    int triangleCount() const { return static_cast<int>(indices.size() / 3); }
};

// Reads one record and its children from `size` bytes. On success returns
// true and the number of bytes the tree took (*consumed; bytes after it are
// not read). On a damaged model returns false with a one-line reason in
// *error (what was wrong and at which byte); nothing is read past `size`.
bool parseModel(const std::uint8_t* data, std::size_t size, ModelRecord& root, std::size_t* consumed,
                std::string* error);

// The bytes of a record tree. The record must be consistent (12 halves per
// key, 72-byte skin block on meshes, one bone name per vertex when skinned).
std::vector<std::uint8_t> writeModel(const ModelRecord& root);

// IEEE half <-> single conversions (round to nearest even on the way down).
float halfToFloat(std::uint16_t h);
std::uint16_t floatToHalf(float f);
