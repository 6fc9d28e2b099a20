/*
 * Generates a procedural town: a road tree grown from random draws, box buildings placed beside
 * it, and meshes for both. generateTown reseeds, builds a density map, then grows one main road
 * and adds side roads in rounds; growRoad and branchRoads link RoadNodes through `next` (the
 * road's continuation) and `branches` (side roads). Every road segment and every lot edge goes
 * into the generator's shared SegmentList, and intersectSegments clips new roads and lots against
 * it, so the order of calls shapes the layout. Roads also rewrite the density map that later roads
 * and building placement read.
 */
#include "town/townGenerator.h"

#include <algorithm>
#include <cmath>

#include "landscape/terrain.h"
#include "math/matrix.h"
#include "math/random.h"

namespace {

// Road sides are cross(kUp, v): for v = (1,0,0) this gives (0,1,0), the left of the direction of
// travel.
const Vector3 kUp(0.0f, 0.0f, 1.0f);

constexpr float kPi = 3.14159265358979f;
// Roads stop where the density falls below this.
constexpr float kDensityThreshold = 0.1f;
// Radius around a segment start within which grid cells count.
constexpr float kCellReach = 10.0f;
// Crossings closer than this to a segment's ends are touches, not hits.
constexpr float kHitLow = 1e-10f;
// Both fractions must lie in (kHitLow, kHitHigh), so a road ending exactly on another segment's
// start or end is not a hit.
constexpr float kHitHigh = 0.9999f;

// v rotated by `angle` about the up axis.
Vector3 rotateAboutUp(const Vector3& v, float angle) {
    // A positive angle turns counter-clockwise seen from above; z is kept as it is.
    const float c = std::cos(angle), s = std::sin(angle);
    return Vector3(c * v.x - s * v.y, s * v.x + c * v.y, v.z);
}

float distance2D(float ax, float ay, float bx, float by) {
    const float dx = ax - bx, dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

// The fraction along D at which start + a * D crosses p + b * E, when both
// lie strictly inside their segments.
bool crossing(const Vector3& D, const Vector3& S, const Vector3& P, const Vector3& E, float& a) {
    const Vector3 c = P - S;
    // det is the 2D cross product of D and E; parallel or overlapping segments count as no
    // crossing.
    const float det = D.y * E.x - D.x * E.y;
    if (std::fabs(det) < 1e-10f) return false;
    // Solved by Cramer's rule. Example: D = (2,0), S = (0,0), P = (1,-1), E = (0,2) give c =
    // (1,-1), det = -4, a = 0.5 and b = 0.5, the crossing at (1,0).
    a = (E.x * c.y - E.y * c.x) / det;
    const float b = (D.x * c.y - D.y * c.x) / det;
    return kHitLow < a && a < kHitHigh && kHitLow < b && b < kHitHigh;
}

// Whether point q lies closer than `halfWidth` to the centre line p + b * E,
// 0 <= b <= 1 (in the plane).
bool insideStrip(const Vector3& q, const Vector3& P, const Vector3& E, float halfWidth) {
    const float ex = E.x, ey = E.y;
    const float lengthSquared = ex * ex + ey * ey;
    if (lengthSquared <= 0.0f) return false;
    // b is q's projection onto the line, as a fraction of E.
    const float b = ((q.x - P.x) * ex + (q.y - P.y) * ey) / lengthSquared;
    // The strip has flat ends: points beyond either end of the centre line are outside it.
    if (b < 0.0f || b > 1.0f) return false;
    const float px = P.x + b * ex - q.x, py = P.y + b * ey - q.y;
    return px * px + py * py < halfWidth * halfWidth;
}

}  // namespace

// Only the `next` chain is unwound in a loop; branches are still destroyed through their own
// destructors.
RoadNode::~RoadNode() {
    // Free the continuation iteratively: every node's destructor would
    // otherwise call the next one's.
    std::unique_ptr<RoadNode> chain = std::move(next);
    while (chain) chain = std::move(chain->next);
}

// Returns false for points beyond the limit, infinities and NaN, which keeps floor and the
// conversion to long long in range; such segments are kept in a separate unplaced list.
bool SegmentList::cellOf(float x, float y, long long& i, long long& j) {
    constexpr float limit = 1e9f;  // far beyond any town
    if (!(std::fabs(x) < limit && std::fabs(y) < limit)) return false;
    i = static_cast<long long>(std::floor(x / cellSize));
    j = static_cast<long long>(std::floor(y / cellSize));
    return true;
}

void SegmentList::push_back(const RoadSegment& segment) {
    const auto k = static_cast<std::uint32_t>(items_.size());
    items_.push_back(segment);
    long long i, j;
    if (cellOf(segment.start.x, segment.start.y, i, j)) {
        cells_[cellKey(i, j)].push_back(k);
    } else {
        unplaced_.push_back(k);
    }
    // Squared length plus squared width bounds how far a segment reaches; intersectSegments sizes
    // its search by the largest such value.
    const float extent = segment.vector.lengthSquared() + segment.width * segment.width;
    // A segment of no usable size is looked at from everywhere.
    largestExtentSquared_ = extent == extent ? std::max(largestExtentSquared_, extent) : 1e30f;
}

void SegmentList::clear() {
    items_.clear();
    cells_.clear();
    unplaced_.clear();
    largestExtentSquared_ = 0.0f;
}

// The grid covers [-extentX/2, extentX/2] by [-extentY/2, extentY/2], centred on the origin.
float ScalarGrid::sample(float x, float y) const {
    if (nx <= 0 || ny <= 0 || extentX <= 0.0f || extentY <= 0.0f) return 0.0f;
    const float fx = x + extentX / 2.0f, fy = y + extentY / 2.0f;
    // Far outside (or not a number): no cell, and no overflow on conversion.
    if (!(fx > -1.0f && fx < extentX + 1.0f && fy > -1.0f && fy < extentY + 1.0f)) return 0.0f;
    // fx is truncated to whole units before scaling. Example: extentX 10000, nx 64, x = 0 gives fx
    // = 5000 and i = 32; fx slightly below 0 truncates to 0, and the upper margin can give i = nx,
    // which the next check rejects.
    const int i = static_cast<int>(static_cast<float>(static_cast<int>(fx)) / extentX * static_cast<float>(nx));
    const int j = static_cast<int>(static_cast<float>(static_cast<int>(fy)) / extentY * static_cast<float>(ny));
    if (i < 0 || i >= nx || j < 0 || j >= ny) return 0.0f;
    return at(i, j);
}

// Each Building takes six random draws at construction, so every building placed shifts the draws
// that follow it.
Building::Building() {
    styleA[0] = 0.18f + 0.02f * random01();
    styleA[1] = 30.0f + 3.999999f * random01();
    styleA[2] = 0.01f + 0.04f * random01();
    styleA[3] = 2.0f + 14.0f * random01();
    const float a = 0.1f * (1.0f + random01());
    colourA[0] = colourA[1] = colourA[2] = a;
    const float b = 0.6f * (0.5f + 0.7f * random01());
    colourB[0] = colourB[1] = colourB[2] = b;
}

// Solving the inequality: it holds when e >= 31/30, that is when distance + 2000 * fade is at most
// about 4999.67. Example: fade 1 lights lamps up to a distance of about 2999.7.
bool townLightBurns(double distance, double fade) {
    const double e = std::exp((distance + 2000.0 * fade - 5000.0) * -0.1);
    return (1.0 - e) * -3000.0 >= 100.0;
}

// fraction ends as the smallest crossing fraction found, or 1 when nothing is hit.
bool intersectSegments(const SegmentList& list, const Vector3& vector, const Vector3& start, float& fraction,
                       bool withWidth) {
    fraction = 1.0f;
    bool hit = false;
    const float lengthD = vector.lengthSquared();
    const Vector3 end = start + vector;
    // Only segments starting within this reach can pass the test below.
    const float reach = std::sqrt(lengthD + list.largestExtentSquared()) * 1.001f + 1.0f;
    list.forEachNear(start, reach, [&](const RoadSegment& segment) {
        const Vector3 c = segment.start - start;
        // Skips a segment whose start is farther, in squared terms, than the summed squares of
        // both lengths and the width.
        if (lengthD + segment.vector.lengthSquared() + segment.width * segment.width < c.lengthSquared()) return;
        float a = 0.0f;
        // With width, the segment is treated as a strip, so a vector is stopped at the strip's
        // edges rather than only at its centre line.
        if (withWidth && segment.width > 0.0f) {
            // The strip's two edges.
            const float half = 0.5f * segment.width;
            bool crossed = false;
            for (float s : {half, -half}) {
                if (crossing(vector, start, segment.start + segment.side * s, segment.vector, a)) {
                    fraction = std::min(fraction, a);
                    hit = crossed = true;
                }
            }
            if (insideStrip(end, segment.start, segment.vector, half)) {
                if (!crossed) fraction = 0.0f;  // it lies in the strip from its start
                hit = true;
            }
        }
        // The centre line is tested in every mode; lot edges, which have width 0, are found only
        // through this test.
        if (crossing(vector, start, segment.start, segment.vector, a)) {
            fraction = std::min(fraction, a);
            hit = true;
        }
    });
    return hit;
}

// Lays one segment per node until the density at a segment's end is too low, the segment meets an
// earlier one, or the chain holds maxRoadNodes nodes. Each step turns from the previous direction,
// so with turn mean and deviation 0 the road runs straight.
void TownGenerator::growRoad(RoadNode* node, const TownParameters& parameters, Vector3 direction, Vector3 start,
                             float width) {
    for (int count = 1;; ++count) {
        node->width = width;
        const float length = randomGaussian(parameters.lengthMean, parameters.lengthDeviation);
        const float turn = randomGaussian(parameters.turnMean, parameters.turnDeviation);
        const float angle = turn * randomSign();
        Vector3 v = rotateAboutUp(direction.normalized(), angle) * length;

        float fraction = 1.0f;
        // Clipping without width makes the road end exactly on the centre line it meets.
        const bool hit = intersectSegments(segments, v, start, fraction, false);
        if (hit) v = v * fraction;

        node->start = start;
        node->vector = v;
        node->side = cross(kUp, v).normalized();
        // The segment is recorded before the density check, so the last segment of a road, the one
        // ending in thin density, is kept.
        segments.push_back(RoadSegment{start, v, node->side, width});
        start += v;
        direction = v;

        ScalarGrid* map = parameters.density;
        // parameters.density points at the generator's own map in generateTown, so each road
        // changes what later roads and building placement see.
        if (!map || map->sample(start.x, start.y) < kDensityThreshold) return;

        // The road thickens the density around the segment's start.
        const Vector3& s = node->start;
        for (int i = 0; i < map->nx; ++i) {
            const float cx = map->cellX(i);
            if (std::fabs(cx - s.x) >= kCellReach) continue;
            for (int j = 0; j < map->ny; ++j) {
                const float d = distance2D(cx, map->cellY(j), s.x, s.y);
                // At d = 0 the factor is width - 0.2; example: width 0.5 scales the cell at the
                // segment's start by 0.3, and the factor nears 1 within a few widths.
                if (d < kCellReach) map->at(i, j) *= 1.0f - (1.2f - width) * std::exp(-d / (0.5f * width));
            }
        }

        // Stopping on a hit ends a road where it meets another; a continuation node is created
        // only when the loop goes on, so a chain's last node has no `next`.
        if (hit || count >= maxRoadNodes) return;
        node->next = std::make_unique<RoadNode>();
        node->next->parent = node;
        node = node->next.get();
    }
}

// A chain's last node never branches, since the loop needs node->next. Existing branches are
// recursed into with depth + 1 before this node is considered; a branch added in this pass is not
// visited in the same pass.
void TownGenerator::branchRoads(RoadNode* node, const TownParameters& parameters, int depth, int targetDepth) {
    for (; node && node->next; node = node->next.get()) {
        const bool hadBranches = !node->branches.empty();
        for (const auto& branch : node->branches) branchRoads(branch.get(), parameters, depth + 1, targetDepth);
        // targetDepth < 0 accepts any depth; a node that already had branches gets no further one,
        // so repeating a round at the same depth only fills nodes left bare.
        if (!(targetDepth < 0 || depth == targetDepth) || hadBranches) continue;
        if (random01() > parameters.branchProbability) continue;

        node->branches.push_back(std::make_unique<RoadNode>());
        RoadNode* q = node->branches.back().get();
        // The branch's parent is the node after the branching point, not the node it grows from.
        q->parent = node->next.get();
        const float length = randomGaussian(parameters.lengthMean, parameters.lengthDeviation);
        // Close to a right angle, to the left or right by the sign.
        const float turn = randomGaussian(kPi / 2.0f, 0.01f);
        const float angle = turn * randomSign();
        const Vector3 v = rotateAboutUp(node->vector.normalized(), angle) * length;
        q->start = node->start;
        q->vector = v;
        q->side = cross(kUp, v).normalized();
        q->width = node->width;
        // growRoad overwrites start, vector, side and width on its first step; the branch begins
        // at the start of the parent node and is 0.7 times its width.
        growRoad(q, parameters, v, node->start, node->width * 0.7f);
    }
}

// Follows only the `next` chain from root; branches add nothing. Each node adds exp(-d / (2 *
// width)) to cells within kCellReach of its start, 1 at d = 0, and the grid is then scaled so its
// largest cell is 1.
void buildRoadProximity(const RoadNode* root, ScalarGrid& grid) {
    for (const RoadNode* node = root; node; node = node->next.get()) {
        const Vector3& s = node->start;
        for (int i = 0; i < grid.nx; ++i) {
            const float cx = grid.cellX(i);
            if (std::fabs(cx - s.x) >= kCellReach) continue;
            for (int j = 0; j < grid.ny; ++j) {
                const float d = distance2D(cx, grid.cellY(j), s.x, s.y);
                if (d < kCellReach) grid.at(i, j) += std::exp(-d / (2.0f * node->width));
            }
        }
    }
    float largest = 0.0f;
    for (float v : grid.data) largest = std::max(largest, v);
    // An empty map stays empty rather than turning into NaN.
    if (largest <= 0.0f) return;
    const float scale = 1.0f / largest;
    for (float& v : grid.data) v *= scale;
}

// For each node, branches first, draws up to maxLotDraws times and accepts at most two draws, the
// first lot on the -u side and the second on the +u side. A lot is a square of side o laid beside
// the road and shrunk where its edges meet earlier segments; accepted draws count even when
// clipping then rejects the lot.
void TownGenerator::placeBuildings(RoadNode* node, const LotParameters& lot, const ScalarGrid& densityMap,
                                   const ScalarGrid& proximity) {
    for (; node; node = node->next.get()) {
        for (const auto& branch : node->branches) placeBuildings(branch.get(), lot, densityMap, proximity);
        if (densityMap.sample(node->start.x, node->start.y) < 0.0f) continue;

        const Vector3 c = node->vector.normalized();
        const float g = 0.1f * node->width;
        Vector3 u = cross(kUp, c).normalized();

        int tries = 0;
        for (int draws = 0; tries < 2 && draws < maxLotDraws; ++draws) {
            if (random01() > lot.lotProbability) continue;
            u = -u;
            ++tries;

            // o is the node's length less a gap g at each end; d records the shallowest clipped
            // depth.
            const float o = node->vector.length() - 2.0f * g;
            float d = o;
            const Vector3 p = node->start + g * c + (0.5f * node->width + 2.0f * g) * u;

            // Clips an edge against everything placed so far; false when the
            // lot is too shallow to build on.
            auto clip = [&](RoadSegment& edge, const Vector3& w) {
                float k = 1.0f;
                if (!intersectSegments(segments, edge.vector, edge.start, k, true)) return true;
                if (k * o - g < 0.0f || k * o < lot.minimumDepth) return false;
                d = std::min(d, k * o);
                // The edge ends at the hit point, moved by g along w.
                edge.vector = k * edge.vector - g * w;
                return true;
            };

            RoadSegment e1{p, o * c, -u, 0.0f};
            if (!clip(e1, c)) continue;
            RoadSegment e2{p + o * u, -o * u, -c, 0.0f};
            RoadSegment e3{e1.start + e1.vector, o * u, c, 0.0f};
            if (!clip(e2, u) || !clip(e3, u)) continue;
            const Vector3 e3End = e3.start + e3.vector;
            // e4 closes the quad from e3's end back to e2's start; a lot whose closing edge
            // crosses anything is dropped.
            RoadSegment e4{e3End, e2.start - e3End, u, 0.0f};
            float k = 1.0f;
            if (intersectSegments(segments, e4.vector, e4.start, k, true)) continue;

            // The edges join the shared list, so later lots and roads are clipped against this
            // building.
            segments.push_back(e1);
            segments.push_back(e2);
            segments.push_back(e3);
            segments.push_back(e4);

            buildings.emplace_back();
            Building& b = buildings.back();
            b.footprint[0] = e1;
            b.footprint[1] = e2;
            // The footprint runs e1, e2, e4, e3 in place order.
            b.footprint[2] = e4;
            b.footprint[3] = e3;
            b.edgeCount = 4;
            const float nearness = proximity.sample(node->start.x, node->start.y);
            float height =
                randomGaussian(lot.heightMean, lot.heightDeviation) * std::pow(nearness, 1.5f) * std::exp(-o / d);
            if (height < lot.minimumHeight) height = lot.minimumHeight;
            b.height = height;
            b.heightCopy = height;
            b.centre = (e1.start + e2.start + e3.start + e4.start) * 0.25f;
            b.size = std::max(std::max((e1.start - e2.start).length(), (e2.start - e3.start).length()),
                              std::max((e3.start - e4.start).length(), (e4.start - e1.start).length()));
        }
    }
}

// One quad per segment, u across and v along it. For v = (1,0,0) the side is (0,1,0), and the
// normal cross(x, y) is (0,0,1).
void buildStreetMesh(const SegmentList& segments, std::vector<LitTexturedVertex>& vertices,
                     std::vector<std::uint32_t>& indices) {
    vertices.clear();
    indices.clear();
    vertices.reserve(segments.size() * 4);
    indices.reserve(segments.size() * 6);
    for (const RoadSegment& segment : segments) {
        const Vector3& n = segment.side;
        const Vector3 normal = cross(segment.vector.normalized(), n.normalized());
        const Vector3 p0 = segment.start - n * (segment.width / 2.0f);
        const Vector3 p1 = p0 + n * segment.width;
        const Vector3 p2 = p1 + segment.vector;
        const Vector3 p3 = p0 + segment.vector;
        const auto k = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back({p0, normal, 0.0f, 0.0f});
        vertices.push_back({p1, normal, 1.0f, 0.0f});
        vertices.push_back({p2, normal, 1.0f, 1.0f});
        vertices.push_back({p3, normal, 0.0f, 1.0f});
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(k + i);
    }
}

// Builds 24 vertices per building: quads 0-3 are the walls from the footprint edges, 4 the floor
// and 5 the roof. A negative height is used as its magnitude.
void buildBuildingMeshes(BuildingList& buildings) {
    static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (Building& b : buildings) {
        const Vector3 up(0.0f, 0.0f, std::fabs(b.height));
        b.vertices.assign(24, LitTexturedVertex{});
        auto quad = [&](int k, const Vector3(&p)[4], const Vector3& normal) {
            for (int i = 0; i < 4; ++i) {
                b.vertices[4 * k + i] = {p[i], normal, corners[i][0], corners[i][1]};
            }
        };
        for (int e = 0; e < 4; ++e) {
            const RoadSegment& edge = b.footprint[e];
            Vector3 normal = cross(kUp, edge.vector.normalized());
            // The wall normal is turned to agree with the edge's side.
            if (dot(normal, edge.side) < 0.0f) normal = -normal;
            const Vector3 p[4] = {edge.start, edge.start + edge.vector, edge.start + edge.vector + up, edge.start + up};
            quad(e, p, normal);
        }
        const Vector3 floor[4] = {b.footprint[0].start, b.footprint[1].start, b.footprint[2].start,
                                  b.footprint[3].start};
        quad(4, floor, Vector3(0.0f, 0.0f, -1.0f));
        const Vector3 roof[4] = {floor[0] + up, floor[1] + up, floor[2] + up, floor[3] + up};
        quad(5, roof, kUp);
        for (LitTexturedVertex& v : b.vertices) v.v -= 0.02f;
        // Every face winds counter-clockwise seen from outside the box, so
        // a pass may cull the faces turned away from its eye.
        const Vector3 middle = b.centre + 0.5f * up;
        b.indices.clear();
        for (std::uint32_t k = 0; k < 6; ++k) {
            const Vector3& p0 = b.vertices[4 * k].position;
            const Vector3 faceMiddle = (p0 + b.vertices[4 * k + 2].position) * 0.5f;
            // A face keeps its vertex order when its normal points away from the box middle;
            // otherwise each triangle is reversed.
            const bool outward = dot(cross(b.vertices[4 * k + 1].position - p0, b.vertices[4 * k + 2].position - p0),
                                     faceMiddle - middle) >= 0.0f;
            static const std::uint32_t asBuilt[6] = {0u, 1u, 2u, 0u, 2u, 3u};
            static const std::uint32_t turned[6] = {0u, 2u, 1u, 0u, 3u, 2u};
            for (std::uint32_t i : outward ? asBuilt : turned) b.indices.push_back(4 * k + i);
        }
    }
}

// Packs each building's style, colours, light colour and height into extra vertex sets and rebases
// its indices by the vertices already merged.
void mergeBuildingMeshes(const BuildingList& buildings, std::vector<MultiSetVertex>& vertices,
                         std::vector<std::uint32_t>& indices) {
    vertices.clear();
    indices.clear();
    vertices.reserve(buildings.size() * 24);
    indices.reserve(buildings.size() * 36);
    for (const Building& b : buildings) {
        const auto offset = static_cast<std::uint32_t>(vertices.size());
        for (const LitTexturedVertex& source : b.vertices) {
            MultiSetVertex v;
            v.position = source.position;
            v.normal = source.normal;
            v.set0[0] = source.u;
            v.set0[1] = source.v;
            std::copy(b.styleA, b.styleA + 4, v.set1);
            std::copy(b.colourA, b.colourA + 3, v.set2);
            std::copy(b.colourB, b.colourB + 3, v.set3);
            std::copy(b.lightColour, b.lightColour + 3, v.set4);
            v.set4[3] = b.height;
            vertices.push_back(v);
        }
        for (std::uint32_t i : b.indices) indices.push_back(offset + i);
    }
}

// Adds terrain height at the node's world position, using matrix elements 12 and 13 as the town's
// x and y offset. Only node starts change; segments, meshes and vectors keep their values, and a
// second call adds the height again.
void fitRoadsToTerrain(RoadNode* node, const Terrain& terrain, const Matrix4& townMatrix) {
    for (; node; node = node->next.get()) {
        node->start.z += terrain.heightAt(node->start.x + townMatrix[12], node->start.y + townMatrix[13]);
        for (const auto& branch : node->branches) fitRoadsToTerrain(branch.get(), terrain, townMatrix);
    }
}

// Adds four to the count for each node passing the depth filter, whether or not lamps are placed.
// run accumulates road length along one chain; each branch starts its own run at 0.
int drawStreetLights(const RoadNode* node, StreetLightSink& sink, float spacing, float size, const Vector3& fadeCentre,
                     float fade, int depthFilter, int depth) {
    int count = 0;
    float run = 0.0f;  // road since the last pair
    for (; node; node = node->next.get()) {
        for (const auto& branch : node->branches) {
            count += drawStreetLights(branch.get(), sink, spacing, size, fadeCentre, fade, depthFilter, depth + 1);
        }
        if (depthFilter >= 0 && depth != depthFilter) continue;
        count += 4;
        const float length = node->vector.length();
        run += length;
        const float t = distance2D(node->start.x, node->start.y, fadeCentre.x, fadeCentre.y);
        // While lights are out or run is short, run keeps growing. Example: spacing 50 and nodes
        // 30 long: after the second node run is 60, lamps stand 30 along it, and run drops to 10.
        if (!townLightBurns(t, fade) || run <= spacing) continue;
        // The lamp heads stand `size` above the road, at its two edges.
        const Vector3 along =
            node->start + node->vector.normalized() * std::min(spacing, length) + Vector3(0.0f, 0.0f, size);
        const Vector3 half = node->side * (0.5f * node->width);
        sink.light(along + half);
        sink.light(along - half);
        run -= spacing;
    }
    return count;
}

// Counts every node in the chain and, recursively, in all its branches.
int countRoadNodes(const RoadNode* node) {
    int count = 0;
    for (; node; node = node->next.get()) {
        ++count;
        for (const auto& branch : node->branches) count += countRoadNodes(branch.get());
    }
    return count;
}

// A 64 by 64 grid over 10000 units; cell i sits at i * 156.25 - 5000, so cell 32 is at 0, matching
// ScalarGrid::sample. Three exponential peaks, at (0,0), (2000,0) and (2000,-2000), are summed and
// scaled so the largest cell is 1.
ScalarGrid makeTownDensityMap() {
    ScalarGrid map(10000.0f, 10000.0f, 64, 64);
    float largest = 0.0f;
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            const float x = static_cast<float>(i) * 156.25f - 5000.0f;
            const float y = static_cast<float>(j) * 156.25f - 5000.0f;
            const float value = std::exp(-distance2D(x, y, 0.0f, 0.0f) / 2000.0f) +
                                std::exp(-distance2D(x, y, 2000.0f, 0.0f) / 1000.0f) +
                                std::exp(-distance2D(x, y, 2000.0f, -2000.0f) / 1400.0f);
            map.at(i, j) = value;
            largest = std::max(largest, value);
        }
    }
    const float scale = 1.0f / largest;
    for (float& v : map.data) v *= scale;
    return map;
}

void generateTown(TownLayout& town) {
    constexpr std::uint32_t kTownSeed = 2;
    // A fixed seed before any draw; the order of every later random call, including those in
    // Building constructors, decides the layout.
    randomSeed(kTownSeed);
    const float block = town.blockSize;
    TownGenerator& g = town.generator;
    g.density = makeTownDensityMap();
    g.segments.clear();
    g.segments.reserve(100);
    g.buildings.clear();

    TownParameters p;
    p.lengthMean = 190.0f;
    p.lengthDeviation = 10.0f;
    p.branchProbability = 0.105f;
    p.turnMean = 0.0f;
    p.turnDeviation = 0.0f;
    p.density = &g.density;

    town.roadRoot = std::make_unique<RoadNode>();
    RoadNode* root = town.roadRoot.get();
    // The main road starts at the origin heading along +x, block / 4 wide.
    g.growRoad(root, p, Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f), block / 4.0f);
    g.branchRoads(root, p, 0, 0);
    // Side roads of side roads, each round shorter.
    p.lengthMean *= 0.7f;
    p.lengthDeviation *= 0.7f;
    // Mean lengths per round: 190, 133, 93.1, 74.48, and 52.136 for the final rounds with a slight
    // turn.
    g.branchRoads(root, p, 0, 1);
    p.lengthMean *= 0.7f;
    p.lengthDeviation *= 0.7f;
    g.branchRoads(root, p, 0, 2);
    p.lengthMean *= 0.8f;
    p.lengthDeviation *= 0.8f;
    g.branchRoads(root, p, 0, 3);
    p.lengthMean *= 0.7f;
    p.lengthDeviation *= 0.7f;
    p.turnMean = 0.05f;
    p.turnDeviation = 0.03f;
    for (int target : {2, 3, 4}) g.branchRoads(root, p, 0, target);

    // Built before buildings are placed, so the lot edges later pushed into the same segment list
    // get no street quads.
    buildStreetMesh(g.segments, town.streetVertices, town.streetIndices);

    ScalarGrid proximity(10000.0f, 10000.0f, 64, 64);
    buildRoadProximity(root, proximity);

    const LotParameters lot{6.0f * block, 3.0f * block, 0.5f * block, 0.2f * block, 0.8f};
    // g.density has by now been reshaped by every growRoad call through p.density.
    g.placeBuildings(root, lot, g.density, proximity);
    buildBuildingMeshes(g.buildings);
}
