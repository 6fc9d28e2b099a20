#pragma once
// The town generator: a tree of roads grown over a population-density map,
// building lots cut along both sides of every road, box buildings whose
// height follows the nearness of the main road, and the meshes of streets
// and buildings.
//
// Everything is drawn from the process-wide random generator in a fixed
// order, so the same seed gives the same town. The generator keeps its
// working state (the density grid, the list of every road segment and lot
// edge placed so far, the buildings) in one TownGenerator object, which the
// loader fills once.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "math/vector.h"
#include "render/vertexLayouts.h"

class Terrain;
struct Matrix4;

// A 2D array of floats over a rectangle centred on the origin; cell (i, j)
// is data[i * ny + j].
struct ScalarGrid {
    float extentX = 0.0f, extentY = 0.0f;
    int nx = 0, ny = 0;
    std::vector<float> data;

    ScalarGrid() = default;
    ScalarGrid(float extentXIn, float extentYIn, int nxIn, int nyIn)
        : extentX(extentXIn),
          extentY(extentYIn),
          nx(nxIn),
          ny(nyIn),
          data(static_cast<std::size_t>(nxIn) * static_cast<std::size_t>(nyIn), 0.0f) {}

    float& at(int i, int j) { return data[static_cast<std::size_t>(i) * ny + j]; }
    float at(int i, int j) const { return data[static_cast<std::size_t>(i) * ny + j]; }
    // The cell a position falls in; 0 outside the rectangle.
    float sample(float x, float y) const;
    // Centre of column i and row j, as the road growth and the proximity map
    // measure distances to it.
    float cellX(int i) const { return extentX * -0.5f + static_cast<float>(i) * extentX / static_cast<float>(nx); }
    float cellY(int j) const { return extentY * -0.5f + static_cast<float>(j) * extentY / static_cast<float>(ny); }
};

struct TownParameters {
    float lengthMean = 0.0f;  // segment length
    float lengthDeviation = 0.0f;
    float branchProbability = 0.0f;
    float turnMean = 0.0f;  // turn angle per segment, radians
    float turnDeviation = 0.0f;
    ScalarGrid* density = nullptr;  // where roads may grow (read and updated)
};

// One segment of a road: a continuation chain with side roads.
struct RoadNode {
    RoadNode* parent = nullptr;
    std::unique_ptr<RoadNode> next;                   // continuation, null at the road's end
    std::vector<std::unique_ptr<RoadNode>> branches;  // roads that start at this node
    Vector3 start;
    Vector3 vector;  // direction times length; start + vector is the end
    Vector3 side;    // unit, (0, 0, 1) x vector
    float width = 0.0f;

    RoadNode() = default;
    RoadNode(const RoadNode&) = delete;
    RoadNode& operator=(const RoadNode&) = delete;
    // Unlinks the chain first, so a long road is freed without deep recursion.
    ~RoadNode();
};

// A road segment or a lot edge, as collisions are tested.
struct RoadSegment {
    Vector3 start;
    Vector3 vector;
    Vector3 side;
    float width = 0.0f;
};

// Every road segment and lot edge placed so far, in the order placed, with
// a coarse index of where they start so that a collision test only looks at
// the segments near it.
class SegmentList {
public:
    SegmentList() = default;
    SegmentList(std::initializer_list<RoadSegment> segments) {
        for (const RoadSegment& s : segments) push_back(s);
    }

    void push_back(const RoadSegment& segment);
    void clear();
    void reserve(std::size_t n) { items_.reserve(n); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const RoadSegment& operator[](std::size_t i) const { return items_[i]; }
    std::vector<RoadSegment>::const_iterator begin() const { return items_.begin(); }
    std::vector<RoadSegment>::const_iterator end() const { return items_.end(); }

    // Calls f for every segment whose start may lie within `reach` (in the
    // plane) of `point`, and perhaps for some others; for all of them when
    // the reach is not a usable number.
    template <typename F>
    void forEachNear(const Vector3& point, float reach, F&& f) const;
    // The largest |vector|^2 + width^2 of any stored segment.
    float largestExtentSquared() const { return largestExtentSquared_; }

private:
    static constexpr float cellSize = 256.0f;
    static unsigned long long cellKey(long long i, long long j) {
        return (static_cast<unsigned long long>(i) << 32) ^ (static_cast<unsigned long long>(j) & 0xffffffffULL);
    }
    static bool cellOf(float x, float y, long long& i, long long& j);

    std::vector<RoadSegment> items_;
    std::unordered_map<unsigned long long, std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> unplaced_;  // starts too far out (or not numbers) to index
    float largestExtentSquared_ = 0.0f;
};

template <typename F>
void SegmentList::forEachNear(const Vector3& point, float reach, F&& f) const {
    long long i0, j0, i1, j1;
    const bool indexed = reach >= 0.0f && cellOf(point.x - reach, point.y - reach, i0, j0) &&
                         cellOf(point.x + reach, point.y + reach, i1, j1) &&
                         (i1 - i0 + 1) * (j1 - j0 + 1) <= static_cast<long long>(cells_.size());
    if (!indexed) {
        for (const RoadSegment& s : items_) f(s);
        return;
    }
    for (long long i = i0; i <= i1; ++i) {
        for (long long j = j0; j <= j1; ++j) {
            const auto found = cells_.find(cellKey(i, j));
            if (found == cells_.end()) continue;
            for (std::uint32_t k : found->second) f(items_[k]);
        }
    }
    for (std::uint32_t k : unplaced_) f(items_[k]);
}

// The four numbers of a building lot, in building units.
struct LotParameters {
    float heightMean = 0.0f;
    float heightDeviation = 0.0f;
    float minimumHeight = 0.0f;
    float minimumDepth = 0.0f;
    float lotProbability = 0.0f;
};

struct Building {
    // Draws the style and colours (six random draws, in the order below).
    Building();

    RoadSegment footprint[8];  // front, left, back, right edges (4 used)
    int edgeCount = 4;
    std::vector<LitTexturedVertex> vertices;  // 24
    std::vector<std::uint32_t> indices;       // 36
    float height = 0.0f;
    float styleA[4] = {0, 0, 0, 0};
    float colourA[3] = {0, 0, 0};
    float colourB[3] = {0, 0, 0};
    float lightColour[3] = {0.9f * 1.0f, 0.9f * 0.95f, 0.9f * 0.8f};
    std::uint32_t vertexBuffer = 0;  // the building's own mesh, 0 until uploaded
    Vector3 centre;                  // mean of the four footprint corners
    float size = 0.0f;               // largest distance between neighbouring corners
    float heightCopy = 0.0f;
};

using BuildingList = std::vector<Building>;

// Whether a light near `distance` (2D) from the fade centre still burns at
// fade value `fade`: while it lies within about 4999.67 - 2000 * fade.
bool townLightBurns(double distance, double fade);

class TownGenerator {
public:
    // Segments a single road may have; the map is 10000 wide and a segment
    // some 190 long, so the town's roads stay far below it. It keeps a map
    // that never thins out from growing one road forever.
    static constexpr int maxRoadNodes = 4096;
    // Draws a node may spend on finding its two lots; beyond it the node
    // gets no (more) lots. With the town's lot probability of 0.8 running
    // out is impossible in practice; with 0 it keeps the loop finite.
    static constexpr int maxLotDraws = 10000;

    ScalarGrid density;    // the density map the roads grow over
    SegmentList segments;  // every road segment and lot edge placed so far
    BuildingList buildings;

    // Grows a road from `start`, node by node, into `node` and the nodes it
    // appends; stops where the density falls below 0.1 or at a crossing.
    void growRoad(RoadNode* node, const TownParameters& parameters, Vector3 direction, Vector3 start, float width);
    // Adds side roads, by chance, to the nodes at `targetDepth` of branching
    // (every depth when negative), walking down from `depth`.
    void branchRoads(RoadNode* node, const TownParameters& parameters, int depth, int targetDepth);
    // Cuts up to two lots beside every road node and builds on them.
    void placeBuildings(RoadNode* node, const LotParameters& lot, const ScalarGrid& densityMap,
                        const ScalarGrid& proximity);
};

// Clips the proposed segment start + fraction * vector against `list`:
// fraction is set to 1, then lowered to the first crossing. Segments that
// only touch at an end are no hit. With `withWidth` each stored segment is a
// strip of its width: its edges cut too, and a segment ending inside the
// strip is a hit (at the strip's edge, or at 0 when it never crosses one).
// Returns whether anything was hit.
bool intersectSegments(const SegmentList& list, const Vector3& vector, const Vector3& start, float& fraction,
                       bool withWidth);

// Fills `grid` with the nearness of the main road (its continuation chain
// from `root`), normalised to a largest value of 1.
void buildRoadProximity(const RoadNode* root, ScalarGrid& grid);

// One quad per segment: 4 vertices (32-byte layout) and 6 indices each.
void buildStreetMesh(const SegmentList& segments, std::vector<LitTexturedVertex>& vertices,
                     std::vector<std::uint32_t>& indices);
// 24 vertices (four walls, floor, roof) and 36 indices per building.
void buildBuildingMeshes(BuildingList& buildings);
// All buildings in one array of the 88-byte layout (style, colours, light
// colour and height as the extra sets) and their indices, offset by 24 each.
void mergeBuildingMeshes(const BuildingList& buildings, std::vector<MultiSetVertex>& vertices,
                         std::vector<std::uint32_t>& indices);
// Lifts the start of every node onto the terrain; the town sits at the
// translation of `townMatrix`.
void fitRoadsToTerrain(RoadNode* node, const Terrain& terrain, const Matrix4& townMatrix);

// Where drawStreetLights puts its light pairs.
class StreetLightSink {
public:
    virtual ~StreetLightSink() = default;
    virtual void light(const Vector3& position) = 0;
};
// Walks the road tree (branches one depth deeper) and, on the nodes of depth
// `depthFilter` (all when negative), puts a pair of lights either side of
// the road every `spacing` units of road while they still burn (fade test
// against `fadeCentre`). Returns 4 times the number of matching nodes.
int drawStreetLights(const RoadNode* node, StreetLightSink& sink, float spacing, float size, const Vector3& fadeCentre,
                     float fade, int depthFilter, int depth);

// Counts the nodes of the tree.
int countRoadNodes(const RoadNode* node);

// The density map of the town: three exponential peaks (at the origin, at
// (2000, 0) and at (2000, -2000), falling off over 2000, 1000 and 1400
// units) on a 64 x 64 grid over 10000 x 10000, normalised to a largest
// value of 1.
ScalarGrid makeTownDensityMap();

// The whole town before it meets the terrain: roads, street mesh, buildings
// with their meshes.
struct TownLayout {
    float blockSize = 200.0f;
    TownGenerator generator;
    std::unique_ptr<RoadNode> roadRoot;
    std::vector<LitTexturedVertex> streetVertices;
    std::vector<std::uint32_t> streetIndices;
};
// Reseeds the random generator with 2 and builds the town: the main road
// and four rounds of side roads, the street mesh (roads only), the
// proximity map, the lots and buildings and their meshes.
void generateTown(TownLayout& town);
