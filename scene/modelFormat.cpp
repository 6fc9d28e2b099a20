/*
 * Reads and writes a binary tree of model records, stored depth first with each record's children
 * right after it: a type, a 20-byte header, a zero-terminated name and a child count, then, for
 * mesh records, a skin block, vertices and byte indices, with the key frames in between as 16-bit
 * halves. Reader walks the buffer little-endian; every read checks the bytes left and keeps only
 * the first failure, with its byte offset. readRecord and writeRecord follow the same field order,
 * so writeModel's output parses back through parseModel. halfToFloat and floatToHalf convert
 * single key values between IEEE half and float.
 */
#include "scene/modelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The smallest record: type, header, an empty name, childCount.
constexpr std::size_t kMinRecordSize = 4 + 20 + 1 + 4;

// Cursor over a byte buffer it does not own. After a failure, later reads keep failing on their
// own bounds checks, but the message stays that of the first.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Records the first failure, with the byte where it was found.
    bool fail(const char* what) {
        if (error_.empty()) {
            char line[160];
            std::snprintf(line, sizeof line, "%s at byte %zu", what, pos_);
            error_ = line;
        }
        return false;
    }

    bool bytes(void* out, std::size_t n, const char* what) {
        // Checked before any copy, so a short buffer leaves pos_ where the failed field starts,
        // and the message names that byte.
        if (n > remaining()) return fail(what);
        if (n == 0) return true;  // an empty array may have no storage
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool int32(std::int32_t& v, const char* what) {
        std::uint8_t b[4];
        if (!bytes(b, 4, what)) return false;
        // Little-endian: the bytes 01 02 00 00 give 0x0201 = 513.
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    bool float32(float& v, const char* what) {
        std::int32_t bits;
        if (!int32(bits, what)) return false;
        // The four bytes are the float's bit pattern, copied as they are, not converted as a
        // number.
        std::memcpy(&v, &bits, 4);
        return true;
    }
    // A 0-terminated name of at most kModelMaxNameLength bytes before the 0.
    bool name(std::string& out) {
        const std::size_t start = pos_;
        // The terminating zero must fall within the first kModelMaxNameLength + 1 bytes, and never
        // beyond the buffer's end.
        const std::size_t limit = std::min(remaining(), static_cast<std::size_t>(kModelMaxNameLength) + 1);
        const void* zero = std::memchr(data_ + start, 0, limit);
        if (!zero) {
            // With no zero found, the message depends on which bound stopped the search: the
            // buffer's end or the length cap.
            return fail(limit == remaining() ? "name runs past the end" : "name longer than 4095 bytes");
        }
        const std::size_t length = static_cast<const std::uint8_t*>(zero) - (data_ + start);
        out.assign(reinterpret_cast<const char*>(data_ + start), length);
        // Skips the terminator too, so the next field starts just after the zero.
        pos_ += length + 1;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::string error_;
};

bool readRecord(Reader& in, ModelRecord& record, int depth) {
    // The root is read at depth 0; the limit bounds the recursion that a damaged or hostile
    // nesting could otherwise drive.
    if (depth > kModelMaxDepth) return in.fail("nodes nested too deeply");
    if (!in.int32(record.type, "record type cut off")) return false;
    if (record.type < kModelGroup0 || record.type > kModelBone) return in.fail("record type not 0 to 3");
    ModelHeader& h = record.header;
    if (!in.float32(h.startTime, "header cut off") || !in.float32(h.unused1, "header cut off") ||
        !in.int32(h.keysPerTime, "header cut off") || !in.float32(h.unused3, "header cut off") ||
        !in.int32(h.keyCount, "header cut off")) {
        return false;
    }
    if (!in.name(record.name)) return false;
    std::int32_t childCount = 0;
    if (!in.int32(childCount, "child count cut off")) return false;
    // Only mesh records carry the skin block, and it follows the child count, ahead of the key
    // frames.
    if (record.type == kModelMesh && !in.bytes(record.skinBlock, kModelSkinBlockSize, "skin block cut off")) {
        return false;
    }

    // Every node is drawn with one of its key frames: it needs at least one.
    if (h.keyCount < 1) return in.fail("key count below 1");
    const std::size_t keyBytes = static_cast<std::size_t>(h.keyCount) * 2 * kModelHalvesPerKey;
    // The byte count is compared in 64 bits before anything is allocated, so a huge keyCount fails
    // here instead of reserving memory the buffer cannot fill.
    if (static_cast<std::uint64_t>(h.keyCount) * 2 * kModelHalvesPerKey > in.remaining()) {
        return in.fail("key frames cut off");
    }
    record.keyHalves.resize(static_cast<std::size_t>(h.keyCount) * kModelHalvesPerKey);
    std::vector<std::uint8_t> raw(keyBytes);
    in.bytes(raw.data(), keyBytes, "key frames cut off");
    for (std::size_t i = 0; i < record.keyHalves.size(); ++i) {
        // Two bytes per half, low byte first: the bytes 00 3C give 0x3C00.
        record.keyHalves[i] = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    }

    if (record.type == kModelMesh) {
        std::int32_t vertexCount = 0, triangleCount = 0;
        if (!in.int32(vertexCount, "vertex count cut off") || !in.int32(triangleCount, "triangle count cut off") ||
            !in.float32(record.scale, "scale cut off")) {
            return false;
        }
        if (vertexCount < 0 || vertexCount > kModelMaxVertices) return in.fail("vertex count not 0 to 256");
        if (triangleCount < 0) return in.fail("negative triangle count");
        // Each vertex takes three position bytes, plus one bone byte when the record is skinned.
        const std::size_t perVertex = record.skinned() ? 4 : 3;
        // As with the key frames, the size is checked against the bytes left before positions and
        // boneNames are resized.
        if (static_cast<std::uint64_t>(vertexCount) * perVertex > in.remaining()) return in.fail("vertices cut off");
        record.positions.resize(static_cast<std::size_t>(vertexCount) * 3);
        if (record.skinned()) record.boneNames.resize(static_cast<std::size_t>(vertexCount));
        for (int v = 0; v < vertexCount; ++v) {
            in.bytes(&record.positions[3 * static_cast<std::size_t>(v)], 3, "vertices cut off");
            if (record.skinned()) in.bytes(&record.boneNames[static_cast<std::size_t>(v)], 1, "vertices cut off");
        }
        // Each index takes one byte, three per triangle.
        if (static_cast<std::uint64_t>(triangleCount) * 3 > in.remaining()) return in.fail("indices cut off");
        const std::size_t indexStart = in.position();
        record.indices.resize(static_cast<std::size_t>(triangleCount) * 3);
        in.bytes(record.indices.data(), record.indices.size(), "indices cut off");
        for (std::size_t i = 0; i < record.indices.size(); ++i) {
            // Every index must name one of this record's vertices; the message also gives the
            // offset where the index list starts.
            if (record.indices[i] >= vertexCount) {
                char what[96];
                std::snprintf(what, sizeof what, "index %d of triangle %zu past %d vertices (record at %zu)",
                              record.indices[i], i / 3, vertexCount, indexStart);
                return in.fail(what);
            }
        }
    }

    // A child record takes at least kMinRecordSize bytes: a count that
    // cannot fit is damage, and refusing it early bounds the allocation.
    if (childCount < 0) return in.fail("negative child count");
    if (static_cast<std::uint64_t>(childCount) * kMinRecordSize > in.remaining()) {
        return in.fail("more children than bytes left");
    }
    record.children.resize(static_cast<std::size_t>(childCount));
    // Children follow their parent's data directly, each with its whole subtree, before the next
    // sibling.
    for (ModelRecord& child : record.children) {
        if (!readRecord(in, child, depth + 1)) return false;
    }
    return true;
}

void putInt32(std::vector<std::uint8_t>& out, std::int32_t v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
void putFloat(std::vector<std::uint8_t>& out, float f) {
    std::int32_t bits;
    std::memcpy(&bits, &f, 4);
    putInt32(out, bits);
}

// Writes the fields in the order readRecord reads them. The child, vertex and triangle counts come
// from the vectors' sizes, and each position component goes out as a single byte.
void writeRecord(const ModelRecord& r, std::vector<std::uint8_t>& out) {
    putInt32(out, r.type);
    putFloat(out, r.header.startTime);
    putFloat(out, r.header.unused1);
    putInt32(out, r.header.keysPerTime);
    putFloat(out, r.header.unused3);
    putInt32(out, r.header.keyCount);
    out.insert(out.end(), r.name.begin(), r.name.end());
    out.push_back(0);
    putInt32(out, static_cast<std::int32_t>(r.children.size()));
    if (r.type == kModelMesh) out.insert(out.end(), r.skinBlock, r.skinBlock + kModelSkinBlockSize);
    for (std::uint16_t h : r.keyHalves) {
        out.push_back(static_cast<std::uint8_t>(h & 0xFF));
        out.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    if (r.type == kModelMesh) {
        putInt32(out, r.vertexCount());
        putInt32(out, r.triangleCount());
        putFloat(out, r.scale);
        for (int v = 0; v < r.vertexCount(); ++v) {
            for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(r.positions[3 * v + c]));
            if (r.skinned()) out.push_back(static_cast<std::uint8_t>(r.boneNames[v]));
        }
        out.insert(out.end(), r.indices.begin(), r.indices.end());
    }
    for (const ModelRecord& child : r.children) writeRecord(child, out);
}

}  // namespace

// Parses one root record from the start of data. Bytes after it are allowed, and consumed reports
// how far parsing got. A null data pointer with size 0 fails on the first read as a cut-off record
// type.
bool parseModel(const std::uint8_t* data, std::size_t size, ModelRecord& root, std::size_t* consumed,
                std::string* error) {
    root = ModelRecord();
    Reader in(data, size);
    if (!data && size > 0) {
        if (error) *error = "no model bytes";
        return false;
    }
    if (!readRecord(in, root, 0)) {
        if (error) *error = in.error();
        // On failure root is cleared, so the caller never keeps a partly read tree.
        root = ModelRecord();
        return false;
    }
    // Set only on success; a failed parse leaves *consumed as the caller had it.
    if (consumed) *consumed = in.position();
    return true;
}

// The whole tree in parseModel's layout, the root's record first.
std::vector<std::uint8_t> writeModel(const ModelRecord& root) {
    std::vector<std::uint8_t> out;
    writeRecord(root, out);
    return out;
}

// Decodes IEEE half precision: for example 0x3C00 has exponent 15 and mantissa 0, giving
// ldexp(1024, -10) = 1.0.
float halfToFloat(std::uint16_t h) {
    const int sign = (h >> 15) & 1;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    float value;
    // With exponent 0 there is no implicit leading bit; the value is the mantissa in units of
    // 2^-24.
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);  // zero and subnormals
    } else if (exponent == 31) {
        value = mantissa ? NAN : INFINITY;
    } else {
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    }
    return sign ? -value : value;
}

// Encodes to IEEE half, rounding to nearest even. For example 1.0: frexp gives m 0.5 and e 1,
// significand 1024, exponent 15, so 0x3C00.
std::uint16_t floatToHalf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const float a = std::fabs(f);
    if (std::isnan(f)) return static_cast<std::uint16_t>(sign | 0x7E00);
    // 65504 is the largest half; from 65520 on, rounding to nearest even would carry past it, so
    // these values become infinity with the input's sign.
    if (a >= 65520.0f) return static_cast<std::uint16_t>(sign | 0x7C00);  // rounds to infinity
    // Below 2^-14 no normal half exists. A value just under that bound can round to 1024 units,
    // which is exactly the bit pattern of the smallest normal, 0x0400.
    if (a < std::ldexp(1.0f, -14)) {
        // Subnormal: units of 2^-24, rounded to nearest even.
        const float units = a * std::ldexp(1.0f, 24);
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(units)));
    }
    int e;
    const float m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    // 11 significant bits: mantissa in [1024, 2048).
    float significand = std::nearbyint(m * 2048.0f);
    // Rounding can carry m * 2048 up to 2048; that becomes 1024 at the next exponent, so the
    // mantissa field stays 10 bits.
    if (significand >= 2048.0f) {
        significand = 1024.0f;
        ++e;
    }
    // frexp puts the value as m * 2^e with m in [0.5, 1), while the half format stores it as 1.f *
    // 2^(e - 1); adding the bias 15 gives, for e = 1, the field value 15.
    const int exponent = e - 1 + 15;
    return static_cast<std::uint16_t>(sign | (exponent << 10) | (static_cast<int>(significand) - 1024));
}
