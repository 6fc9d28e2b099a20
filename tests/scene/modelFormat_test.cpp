// The model file's reader without GL: the embedded bird's layout, the record
// layout, the half floats, and damaged models refused without reading past
// their end.
#include "scene/modelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/model/embeddedModel.h"

namespace {

// Each call returns a fresh copy of the embedded bird, so a test can overwrite bytes in it without
// affecting the next case.
std::vector<std::uint8_t> embeddedBytes() {
    return std::vector<std::uint8_t>(embeddedBirdModel(), embeddedBirdModel() + embeddedBirdModelSize());
}

// Builds the smallest record that can be written: keyCount zeroed key frames of 12 halves each (24
// bytes per frame), one key per time step, and no children.
ModelRecord record(std::int32_t type, const std::string& name, int keyCount = 1) {
    ModelRecord r;
    r.type = type;
    r.name = name;
    r.header.keyCount = keyCount;
    r.header.keysPerTime = 1;
    r.keyHalves.assign(static_cast<std::size_t>(keyCount) * 12, 0);
    return r;
}

// Writes v little-endian over four existing bytes, so at + 3 must lie inside the vector; for
// example, -1 gives FF FF FF FF and 257 gives 01 01 00 00.
void putInt32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Parses from a heap block of exactly the model's size, so a read past the
// end is a heap overflow under AddressSanitizer.
bool parseExact(const std::vector<std::uint8_t>& bytes, ModelRecord& out, std::size_t* consumed = nullptr,
                std::string* error = nullptr) {
    // An empty model still gets a one-byte block so the pointer is valid, but the size passed on
    // stays 0.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return parseModel(block.get(), bytes.size(), out, consumed, error);
}

// Offsets into the embedded bird: the root "Scene Root" (39 bytes before its
// five key frames), then the body "X".
constexpr std::size_t kRootChildCount = 35;
// Root: 4 type bytes + 20 header bytes + 11 for "Scene Root" with its terminator = 35, then a
// 4-byte child count (39), then five 24-byte key frames, giving 159.
constexpr std::size_t kBody = 159;
// The key count is the fifth 4-byte header field, so it sits 4 + 16 bytes into the record.
constexpr std::size_t kBodyKeyCount = kBody + 20;
// Type 4 + header 20 + 2 for "X" and its terminator.
constexpr std::size_t kBodyChildCount = kBody + 26;
// After the 4-byte child count come the 72-byte block that only meshes have and five key frames of
// 24 bytes each.
constexpr std::size_t kBodyVertexCount = kBody + 30 + 72 + 120;
constexpr std::size_t kBodyTriangleCount = kBodyVertexCount + 4;
// Skips the 12 bytes of counts and the following field, then 142 vertices of 4 bytes each (the
// body is skinned).
constexpr std::size_t kBodyFirstIndex = kBodyVertexCount + 12 + 142 * 4;

}  // namespace

TEST(ModelFormat, EmbeddedBirdTakesExactlyItsBytesAndHasItsTree) {
    const std::vector<std::uint8_t> bytes = embeddedBytes();
    // The parser must consume exactly all 5037 bytes, neither stopping short nor reading on.
    ASSERT_EQ(5037u, bytes.size());
    ModelRecord root;
    std::size_t consumed = 0;
    std::string error;
    ASSERT_TRUE(parseExact(bytes, root, &consumed, &error)) << error;
    EXPECT_EQ(5037u, consumed);

    EXPECT_EQ("Scene Root", root.name);
    EXPECT_EQ(kModelGroup, root.type);
    ASSERT_EQ(4u, root.children.size());
    const ModelRecord& body = root.children[0];
    const ModelRecord& bone1 = root.children[1];
    const ModelRecord& wingY = root.children[2];
    const ModelRecord& wingZ = root.children[3];
    // Holds each mesh's expected name, sizes and the sorted set of distinct bone characters it
    // refers to.
    struct Mesh {
        const ModelRecord& r;
        const char* name;
        int vertices, triangles;
        const char* bones;
    };
    for (const Mesh& m :
         {Mesh{body, "X", 142, 274, "12347"}, Mesh{wingY, "Y", 29, 54, "DEF"}, Mesh{wingZ, "Z", 27, 50, "ABC"}}) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.name, m.r.name);
        EXPECT_EQ(kModelMesh, m.r.type);
        EXPECT_TRUE(m.r.skinned());
        EXPECT_EQ(m.vertices, m.r.vertexCount());
        EXPECT_EQ(m.triangles, m.r.triangleCount());
        std::string used;
        // Keeps each bone character once, in first-seen order, then sorts it, so repeats and order
        // in boneNames don't matter.
        for (char b : m.r.boneNames) {
            if (used.find(b) == std::string::npos) used += b;
        }
        std::sort(used.begin(), used.end());
        EXPECT_EQ(m.bones, used);
    }
    EXPECT_EQ("1", bone1.name);
    EXPECT_EQ(kModelBone, bone1.type);
    // Every other bone lies beneath "1".
    std::string beneath;
    // Depth-first walk from "1"; every descendant must be a bone, and the sorted names must give
    // exactly 14 more bones.
    std::vector<const ModelRecord*> stack{&bone1};
    while (!stack.empty()) {
        const ModelRecord* r = stack.back();
        stack.pop_back();
        if (r != &bone1) {
            EXPECT_EQ(kModelBone, r->type) << r->name;
            beneath += r->name;
        }
        for (const ModelRecord& c : r->children) stack.push_back(&c);
    }
    std::sort(beneath.begin(), beneath.end());
    EXPECT_EQ("23456789ABCDEF", beneath);

    // Every node: five key frames and the header 0.0, 4.0, 1, 1.0, 5.
    std::vector<const ModelRecord*> all{&root};
    // Indexing rather than iterating lets the loop append children while it walks the whole tree
    // breadth-first.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ModelHeader& h = all[i]->header;
        EXPECT_EQ(0.0f, h.startTime);
        EXPECT_EQ(4.0f, h.unused1);
        EXPECT_EQ(1, h.keysPerTime);
        EXPECT_EQ(1.0f, h.unused3);
        EXPECT_EQ(5, h.keyCount);
        for (const ModelRecord& c : all[i]->children) all.push_back(&c);
    }
    // 19 = the root + 3 meshes + 15 bones.
    EXPECT_EQ(19u, all.size());
}

TEST(ModelFormat, RecordLayoutFollowsTheType) {
    // A group record: no skin block, its key frames straight after the child
    // count; a one-character name takes 2 bytes, an empty one 1.
    ModelRecord group = record(kModelGroup, "G");
    group.keyHalves[0] = 0x1234;
    std::vector<std::uint8_t> bytes = writeModel(group);
    ASSERT_EQ(4u + 20 + 2 + 4 + 24, bytes.size());
    // The first key half lands at 4 + 20 + 2 + 4 = 30 and is stored low byte first.
    EXPECT_EQ(0x34, bytes[30]);
    EXPECT_EQ(0x12, bytes[31]);
    // An empty name still costs its terminator, so 53 bytes.
    EXPECT_EQ(4u + 20 + 1 + 4 + 24, writeModel(record(kModelBone, "")).size());

    // An unskinned mesh: 3 bytes per vertex; a skinned one 4.
    ModelRecord mesh = record(kModelMesh, "M");
    mesh.scale = 2.0f;
    mesh.positions = {1, 2, 3, 4, 5, 6};
    mesh.indices = {0, 1, 1};
    const std::size_t fixed = 4 + 20 + 2 + 4 + 72 + 24 + 12;
    // Two vertices (six positions) at 3 bytes each, plus one byte per index for the three indices.
    EXPECT_EQ(fixed + 2 * 3 + 3, writeModel(mesh).size());
    mesh.skinBlock[0] = 1;
    mesh.boneNames = {'a', 'b'};
    EXPECT_EQ(fixed + 2 * 4 + 3, writeModel(mesh).size());

    // Round-trips both forms; skinned() follows skinBlock[0], and only the skinned form carries
    // bone names.
    for (bool skinned : {false, true}) {
        mesh.skinBlock[0] = skinned ? 1 : 0;
        mesh.boneNames = skinned ? std::vector<char>{'a', 'b'} : std::vector<char>{};
        ModelRecord back;
        std::string error;
        ASSERT_TRUE(parseExact(writeModel(mesh), back, nullptr, &error)) << error;
        EXPECT_EQ(skinned, back.skinned());
        EXPECT_EQ(mesh.positions, back.positions);
        EXPECT_EQ(mesh.boneNames, back.boneNames);
        EXPECT_EQ(mesh.indices, back.indices);
        EXPECT_EQ(2.0f, back.scale);
    }
}

// A skinned mesh with zero vertices and zero triangles must still parse.
TEST(ModelFormat, EmptyMeshIsRead) {
    ModelRecord mesh = record(kModelMesh, "E");
    mesh.skinBlock[0] = 1;
    ModelRecord back;
    std::string error;
    ASSERT_TRUE(parseExact(writeModel(mesh), back, nullptr, &error)) << error;
    EXPECT_EQ(0, back.vertexCount());
    EXPECT_EQ(0, back.triangleCount());
}

TEST(ModelFormat, HalfFloats) {
    EXPECT_EQ(1.0f, halfToFloat(0x3C00));
    EXPECT_EQ(0.0f, halfToFloat(0x0000));
    EXPECT_EQ(-2.0f, halfToFloat(0xC000));
    EXPECT_EQ(65504.0f, halfToFloat(0x7BFF));
    EXPECT_EQ(std::ldexp(1.0f, -24), halfToFloat(0x0001));  // smallest subnormal
    // Every finite non-negative half, 0 to 0x7BFF, must survive float and back bit for bit, and
    // its negation must differ only by 0x8000; this includes 0, so negative zero keeps its sign.
    for (std::uint32_t h = 0; h < 0x7C00; ++h) {
        ASSERT_EQ(h, floatToHalf(halfToFloat(static_cast<std::uint16_t>(h)))) << h;
        ASSERT_EQ(h | 0x8000u, floatToHalf(-halfToFloat(static_cast<std::uint16_t>(h))) + 0u) << h;
    }
    // 1.0002 lies between 1.0 and the next half (about 1.00098) and is much nearer 1.0.
    EXPECT_EQ(0x3C00, floatToHalf(1.0002f));  // rounds to the nearest half
}

TEST(ModelFormat, EveryTruncationIsRefused) {
    const std::vector<std::uint8_t> bytes = embeddedBytes();
    // Every proper prefix from 0 to 5036 bytes must be refused with a position in the message;
    // this is one parse per length.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ModelRecord out;
        std::string error;
        ASSERT_FALSE(parseExact(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n), out, nullptr, &error))
            << n;
        ASSERT_NE(std::string::npos, error.find("at byte")) << error;
    }
}

TEST(ModelFormat, DamagedCountsAreRefused) {
    struct Case {
        const char* what;
        std::size_t at;
        std::int32_t value;
        const char* reason;
    };
    const Case cases[] = {
        {"type 4", 0, 4, "type"},
        {"type -1", kBody, -1, "type"},
        {"negative child count", kRootChildCount, -1, "child count"},
        {"child count past the bytes", kRootChildCount, 0x7FFFFFFF, "children"},
        {"a child more than there are", kRootChildCount, 5, "cut off"},
        {"no key frames", kBodyKeyCount, 0, "key count"},
        {"key frames past the bytes", kBodyKeyCount, 0x10000000, "key frames"},
        {"negative key count", kBodyKeyCount, -5, "key count"},
        {"body with children", kBodyChildCount, 3, ""},
        {"257 vertices", kBodyVertexCount, 257, "vertex count"},
        {"negative vertex count", kBodyVertexCount, -1, "vertex count"},
        {"negative triangle count", kBodyTriangleCount, -1, "triangle"},
        {"triangles past the bytes", kBodyTriangleCount, 0x7FFFFFFF, "indices"},
        {"fewer vertices than the indices reach", kBodyVertexCount, 3, "index"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = embeddedBytes();
        putInt32(bytes, c.at, c.value);
        ModelRecord out;
        std::string error;
        EXPECT_FALSE(parseExact(bytes, out, nullptr, &error)) << c.what;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.what << ": " << error;
        // A failed parse leaves no partial tree behind in out.
        EXPECT_TRUE(out.children.empty()) << c.what << ": nothing is handed out";
    }

    // An index equal to the vertex count.
    std::vector<std::uint8_t> bytes = embeddedBytes();
    // One byte is written, so the first index becomes 142: one past the last vertex, 141.
    bytes[kBodyFirstIndex] = 142;
    ModelRecord out;
    std::string error;
    EXPECT_FALSE(parseExact(bytes, out, nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("index 142")) << error;

    // A name without its terminator, and one longer than 4095 bytes.
    ModelRecord longName = record(kModelGroup, std::string(4096, 'n'));
    EXPECT_FALSE(parseExact(writeModel(longName), out, nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("longer")) << error;
    longName.name.resize(4095);
    EXPECT_TRUE(parseExact(writeModel(longName), out, nullptr, &error)) << error;
    // Type 1 followed by a zeroed 20-byte header, then a name "abc" with no terminator before the
    // end.
    std::vector<std::uint8_t> unterminated = {1, 0, 0, 0};
    unterminated.resize(24, 0);
    unterminated.insert(unterminated.end(), {'a', 'b', 'c'});
    EXPECT_FALSE(parseExact(unterminated, out, nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("name runs past")) << error;
    EXPECT_FALSE(parseExact({}, out, nullptr, &error));
}

TEST(ModelFormat, NestingDepthIsLimited) {
    // Returns depth + 1 nested groups, each with one child, with "0" innermost.
    auto chain = [](int depth) {
        ModelRecord top = record(kModelGroup, "0");
        for (int d = 1; d <= depth; ++d) {
            ModelRecord parent = record(kModelGroup, std::to_string(d));
            parent.children.push_back(std::move(top));
            top = std::move(parent);
        }
        return writeModel(top);
    };
    ModelRecord out;
    std::string error;
    // Exactly kModelMaxDepth levels above the leaf are accepted; one more is refused.
    EXPECT_TRUE(parseExact(chain(kModelMaxDepth), out, nullptr, &error)) << error;
    EXPECT_FALSE(parseExact(chain(kModelMaxDepth + 1), out, nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("deeply")) << error;
}
