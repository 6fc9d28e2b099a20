/*
 * Reads a binary tree species, makes leaf pictures for it and grows trees from it.
 * readSpeciesFromMemory runs a stream of little-endian words through SpeciesReader, which keeps
 * the first failure reason. readLevel builds the level tree depth first and bounds every count,
 * including how many parts the grown tree would reach. pregenerate stores a picture index on each
 * leaf level. generate then recurses through the levels: each branch becomes a polyline bent
 * upward and turned at random, with child parts spawned at evenly spaced points along it, and each
 * leaf level becomes one four-vector leaf record.
 */
#include "forest/treeGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/matrix.h"
#include "math/random.h"
#include "math/spline.h"

// ---------------------------------------------------------------------------
// Reading a species

namespace {

// Limits of a sound species. The embedded one stays far inside them.
constexpr int kMaxCurveKeys = 256;
constexpr int kMaxChildLevels = 8;
constexpr int kMaxNesting = 16;
constexpr int kMaxPartsPerParent = 64;
constexpr long kMaxTreeParts = 50000;

// A cursor over the bytes. Each read checks the remaining length first and, on failure, records a
// reason and returns false, so a chain of reads joined with && stops at the first short or bad
// value.
class SpeciesReader {
public:
    SpeciesReader(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool word(std::uint32_t& out) {
        // Comparing against the remaining count rather than computing pos_ + 4 means the check
        // cannot wrap around.
        if (size_ - pos_ < 4) return fail("truncated");
        // Little-endian: the first byte is the lowest eight bits.
        out = static_cast<std::uint32_t>(bytes_[pos_]) | static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8 |
              static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16 | static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }
    bool integer(std::int32_t& out) {
        std::uint32_t w;
        if (!word(w)) return false;
        out = static_cast<std::int32_t>(w);
        return true;
    }
    bool number(float& out) {
        std::uint32_t w;
        if (!word(w)) return false;
        std::memcpy(&out, &w, 4);
        if (!std::isfinite(out)) return fail("a value is not a finite number");
        return true;
    }
    bool fail(const char* why) {
        // Only the first failure is kept, so the message names the earliest fault and not a later
        // consequence of it.
        if (!error_) error_ = why;
        return false;
    }
    std::size_t remaining() const { return size_ - pos_; }
    const char* error() const { return error_; }

private:
    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const char* error_ = nullptr;
};

// count has already been range-checked by the caller (0 to 256), so the resize is bounded. With
// zero keys, nothing is read.
bool readCurve(SpeciesReader& in, std::int32_t count, std::vector<float>& keys) {
    keys.resize(static_cast<std::size_t>(count));
    for (float& k : keys) {
        if (!in.number(k)) return false;
    }
    return true;
}

// One level record and its child levels. `partsAbove` is the number of parts
// the levels above grow, so the grown tree's size is known before growing.
bool readLevel(SpeciesReader& in, SpeciesNode& node, int depth, long partsAbove, long& totalParts) {
    // The trunk is depth 0, so at most 17 levels can be nested.
    if (depth > kMaxNesting) return in.fail("levels nested too deep");
    SpeciesPayload level;
    if (!in.integer(level.kind) || !in.integer(level.curveACount) || !in.integer(level.curveBCount)) return false;
    for (float& p : level.p) {
        if (!in.number(p)) return false;
    }
    if (!in.integer(level.p8) || !in.integer(level.p9)) return false;

    if (level.kind != 0 && level.kind != 1) return in.fail("unknown level kind");
    if (level.curveACount < 0 || level.curveACount > kMaxCurveKeys || level.curveBCount < 0 ||
        level.curveBCount > kMaxCurveKeys)
        return in.fail("curve key count out of range");
    // The trunk's count of parts per parent is not used.
    const long perParent = depth == 0 ? 1 : level.p8;
    if (perParent < 0 || perParent > kMaxPartsPerParent) return in.fail("parts per parent out of range");
    if (level.kind == 0 && (level.p9 < 2 || level.p9 > kMaxBranchPoints))
        return in.fail("points per branch out of range");
    // For example, a trunk (1 part) whose child level grows 10 per parent gives 10 parts, and a
    // level below that growing 5 per parent gives 50. All of these add to totalParts.
    const long parts = partsAbove * perParent;
    totalParts += parts;
    if (totalParts > kMaxTreeParts) return in.fail("the tree would grow too many parts");

    std::vector<float> curveA, curveB;
    if (!readCurve(in, level.curveACount, curveA) || !readCurve(in, level.curveBCount, curveB)) return false;
    level.curveA = curveA.empty() ? nullptr : curveA.data();
    level.curveB = curveB.empty() ? nullptr : curveB.data();
    node.setPayload(&level);

    std::int32_t children = 0;
    if (!in.integer(children)) return false;
    if (children < 0 || children > kMaxChildLevels) return in.fail("child level count out of range");
    // Leaf clusters grow nothing, so levels below a leaf level add no parts.
    const long nextAbove = level.kind == 0 ? parts : 0;
    for (std::int32_t i = 0; i < children; ++i) {
        if (!readLevel(in, *node.addChild(), depth + 1, nextAbove, totalParts)) return false;
    }
    return true;
}

}  // namespace

bool readSpeciesFromMemory(const unsigned char* bytes, std::size_t size, SpeciesNode& root) {
    // A null pointer is read as zero bytes, so the first word fails as truncated.
    SpeciesReader in(bytes, bytes ? size : 0);
    std::uint32_t header = 0;
    long totalParts = 0;
    // The header word is read but its value is not checked.
    bool ok = in.word(header) && readLevel(in, root, 0, 1, totalParts);
    // Trailing bytes make the species damaged even when every level read correctly.
    if (ok && in.remaining() != 0) ok = in.fail("bytes left after the last level");
    if (!ok) {
        std::printf("tree species damaged: %s\n", in.error() ? in.error() : "unreadable");
        // On any failure the root is reset to a default payload with no children, so a half-read
        // species is never grown.
        root.destroyChildren();
        const SpeciesPayload empty;
        root.setPayload(&empty);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Leaf textures

std::vector<std::uint8_t> leafTexels(const float* curve, int count) {
    constexpr int n = kLeafTextureSize;
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(n * n * 4), 0);
    const Spline outline{curve, count};
    for (int y = 0; y < n; ++y) {
        // Row y samples the outline at t = (count - 1) * y / 127, so row 0 takes the first key and
        // row 127 the last. With 5 keys, row 127 is at t = 4.
        const float t = static_cast<float>(count - 1) * static_cast<float>(y) / 127.0f;
        // A spline value of 1 gives a half-width of 63 texels. The clamp keeps each row's band
        // inside its own 128-texel row.
        int w = static_cast<int>(evaluate(outline, t) * 63.5f);
        w = std::clamp(w, 0, 63);
        // Byte offsets 4 * (128 y + 63.5 +- c): two bytes past a texel
        // boundary, so a band of (200, 255, 0, 170) texels with a half
        // texel at either end.
        for (int c = 0; c < w; ++c) {
            static const std::uint8_t bytes[4] = {0, 170, 200, 255};
            const int right = 512 * y + 254 + 4 * c;
            const int left = 512 * y + 254 - 4 * c;
            std::memcpy(&texels[static_cast<std::size_t>(right)], bytes, 4);
            std::memcpy(&texels[static_cast<std::size_t>(left)], bytes, 4);
        }
    }
    return texels;
}

void pregenerate(SpeciesNode& node, LeafPictures& pictures) {
    forEachChild(node, [&](SpeciesNode& level) {
        // Every level is reset to -1 first, so only leaf levels (kind 1) end up with a picture.
        // The indices follow depth-first order, which matches the order of the pictures vector.
        level.setTextureIndex(-1);
        if (level.payload().kind == 1) {
            pictures.push_back(leafTexels(level.payload().curveA, level.payload().curveACount));
            level.setTextureIndex(static_cast<std::int32_t>(pictures.size() - 1));
        }
        pregenerate(level, pictures);
    });
}

// ---------------------------------------------------------------------------
// Growing a tree

namespace {

// A step whose rotated direction is not a number is drawn again; a sound
// species needs at most a few tries. Past this many the step keeps its
// direction unturned, so a damaged species can never hang the loader.
constexpr int kMaxTurnTries = 16;

// 1 - z^2, never below 0 for a unit vector rounded a hair past 1.
float horizontalSquared(const Vector3& d) { return std::max(0.0f, 1.0f - d.z * d.z); }

// The point at t (0..1) along a polyline, linearly interpolated.
Vector3 sample(const std::vector<Vector3>& points, float t, int* jOut = nullptr, float* fOut = nullptr) {
    const int n = static_cast<int>(points.size());
    const float x = static_cast<float>(n - 1) * t;
    // The clamp and j1 make t = 1 land exactly on the last point. For example, with 5 points and t
    // = 0.6: x = 2.4, j = 2, f = 0.4.
    const int j = std::clamp(static_cast<int>(x), 0, n - 1);
    const int j1 = std::min(j + 1, n - 1);
    const float f = x - static_cast<float>(j);
    if (jOut) *jOut = j;
    if (fOut) *fOut = f;
    return points[static_cast<std::size_t>(j)] +
           f * (points[static_cast<std::size_t>(j1)] - points[static_cast<std::size_t>(j)]);
}

void generateLeaf(const SpeciesPayload& level, TreePartNode& part, const Vector3& p, Vector3 d) {
    const float len = level.p[1];
    const float wid = level.p[0];
    d.normalize();
    const Vector3 up(0.0f, 0.0f, 1.0f);
    const float droop = level.p[5] - 0.1f * level.p[4] * level.p[6];
    // The leaf's direction is tilted up in proportion to its horizontal component and its length,
    // so a level leaf droops or lifts the most and a vertical one not at all.
    const Vector3 v = (d + droop * std::sqrt(horizontalSquared(d)) * len * up).normalized();
    // w is the part of straight up that is perpendicular to the leaf, and it becomes the leaf's
    // normal.
    const Vector3 w = (up - dot(v, up) * v).normalized();
    const Vector3 x = cross(v, w);

    TreePart leaf;
    leaf.kind = 1;
    leaf.textureIndex = level.textureIndex;
    // The stored points are the origin, the length axis, the width axis and the normal.
    // subtreeExtent and gatherCentre read them in this layout.
    leaf.points = {p, len * v, wid * x, w};
    leaf.count = 4;
    leaf.normal = w;
    part.part = std::move(leaf);
}

}  // namespace

void generate(const SpeciesNode& levelNode, TreePartNode& part, Vector3 p, Vector3 d, float s) {
    const SpeciesPayload& level = levelNode.payload();
    if (level.kind == 1) {
        generateLeaf(level, part, p, d);
        return;
    }
    const float r0 = level.p[2], r1 = level.p[3], L = level.p[1];
    const int n = level.p9;
    if (n < 2) return;  // an unread or empty level grows nothing
    // The upward bend per step. It is split over the n - 1 segments so that the branch's total
    // bend does not depend on how many points it has.
    const float c = (level.p[5] - level.p[6] * level.p[4]) / static_cast<float>(n - 1);

    TreePart branch;
    branch.kind = 0;
    branch.textureIndex = -1;
    branch.points.resize(static_cast<std::size_t>(n));
    branch.radii.resize(static_cast<std::size_t>(n));
    branch.count = n;
    d.normalize();
    branch.points[0] = p;
    for (int i = 0; i < n; ++i) {
        // The radii run linearly from r0 * s at the base to r1 * s at the tip.
        branch.radii[static_cast<std::size_t>(i)] =
            ((static_cast<float>(i) / static_cast<float>(n - 1)) * (r1 - r0) + r0) * s;
    }
    // Total length is L * s^0.1, so smaller branches shrink only slightly. For example, s = 0.5
    // gives about 0.93 L.
    const float seg = L * std::pow(s, 0.1f) / static_cast<float>(n - 1);
    const Spline bend{level.curveB, level.curveBCount};
    const Vector3 up(0.0f, 0.0f, 1.0f);

    for (int i = 1; i < n; ++i) {
        // Bend towards the sky.
        d = (d + c * L * std::sqrt(horizontalSquared(d)) * up).normalized();
        // A random turn about an axis perpendicular to d.
        Vector3 turned = d;
        // A direction that is no number any more (a damaged species'
        // values overflowed) cannot turn into one: no tries then.
        const int tries = std::isfinite(d.lengthSquared()) ? kMaxTurnTries : 0;
        for (int attempt = 0; attempt < tries; ++attempt) {
            const float a = randomRange(-1.0f, 1.0f);
            const float b = randomRange(-1.0f, 1.0f);
            Vector3 q = Vector3(b, a, 0.0f).normalized();
            q = (q - dot(q, d) * d).normalized();
            const float sign = randomSign();
            const float mean = evaluate(
                bend, static_cast<float>(i) / (static_cast<float>(level.curveBCount) * static_cast<float>(n - 1)));
            const float angle = sign * randomGaussian(mean, 0.1f);
            const Vector3 candidate = transformDirection(Matrix4::rotation(angle, q), d);
            // A candidate whose length is NaN is drawn again. If all tries fail, the step keeps
            // the bent direction without the turn.
            if (!std::isnan(candidate.length())) {
                turned = candidate;
                break;
            }
        }
        d = turned.normalized();
        branch.points[static_cast<std::size_t>(i)] = branch.points[static_cast<std::size_t>(i - 1)] + seg * d;
    }
    part.part = std::move(branch);

    const std::vector<Vector3>& points = part.part.points;
    const std::vector<float>& radii = part.part.radii;
    const float h = 1.0f / static_cast<float>(n);
    forEachChild(levelNode, [&](const SpeciesNode& childLevel) {
        const int k0 = childLevel.payload().p8;
        const float sigma = childLevel.payload().p[7];
        for (int k = 1; k <= k0; ++k) {
            // Children sit at k / k0 for k = 1 to k0, so none grows at the base, and the last one
            // is at the tip.
            const float t = static_cast<float>(k) / static_cast<float>(k0);
            int j = 0;
            float f = 0.0f;
            const Vector3 P = sample(points, t, &j, &f);
            const int j1 = std::min(j + 1, n - 1);
            // The branch radius at the child's spot, relative to the base radius, becomes the
            // child's scale. Children near the thin tip therefore grow smaller.
            const float childScale = (radii[static_cast<std::size_t>(j)] +
                                      (radii[static_cast<std::size_t>(j1)] - radii[static_cast<std::size_t>(j)]) * f) /
                                     r0;
            // The tangent is a forward difference of one step h = 1 / n. Where t + h would pass
            // the tip, a backward difference is used instead. For example, with n = 5 the child at
            // t = 1 uses P - sample(0.8).
            Vector3 T = t + h >= 1.0f ? P - sample(points, t - h) : sample(points, t + h) - P;
            T = (T * (1.0f / h)).normalized();
            const float u = random01() - 0.5f;
            const float v = random01() - 0.5f;
            Vector3 Q = 2.0f * Vector3(v, u, 0.0f);
            Q = (Q - dot(Q, T) * T).normalized();
            // sigma is the sine of the child's lean off the tangent. The max keeps the square root
            // real when sigma's magnitude exceeds 1.
            const Vector3 D = std::sqrt(std::max(0.0f, 1.0f - sigma * sigma)) * T + sigma * Q;
            generate(childLevel, *part.addChild(), P, D, childScale);
        }
    });
}

int countParts(const TreePartNode& node) {
    int total = 1;
    // The node itself plus every descendant, counted recursively.
    forEachChild(node, [&](const TreePartNode& child) { total += countParts(child); });
    return total;
}
