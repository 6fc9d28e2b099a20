// orvalune-modelc SOURCE OUT
// Builds a model file from its readable source (data/model/bird.model): the
// skeleton with its joints and poses, meshes lofted from rings along an axis.
// See the comments of the source for the language. Fails (exit 1, one line
// naming the source line) on anything it cannot place.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "math/matrix.h"
#include "scene/modelFormat.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Error thrown anywhere in the compiler. parse prefixes it with "line N: ", and main prints it
// after the source path and exits with status 1.
struct Fail {
    std::string message;
};

// A skeleton node keyed by its one-character name. poses holds one matrix per key; each is
// identity until a pose line sets it, so key 0 always stays the bind pose.
struct Bone {
    std::string name;
    std::string parent;  // "" for a child of the root
    Vector3 joint;
    std::vector<Matrix4> poses;  // per key: turn about the joint (and shift)
};

// One statement inside a loft block. A ring is an ellipse around centre with half-axes a and b. An
// apex caps a tube end with a single point. A flat closes the end with a fan over the end ring
// itself, so its centre and bone are never read.
struct LoftItem {
    enum Kind { kRing, kApex, kFlat } kind = kRing;
    Vector3 centre;
    float a = 0.0f, b = 0.0f;
    char bone = 0;
};

// positions and bones run in parallel, one bone name per vertex. indices holds triangles, three
// vertex indices each.
struct Mesh {
    std::string name;
    std::vector<Vector3> positions;
    std::vector<char> bones;
    std::vector<int> indices;
};

// scale must be positive by the end of parse, and keyCount must be set before any bone or pose
// line. rootOrder fixes the order in which main writes children under the scene root.
struct Model {
    float scale = 0.0f;
    int keyCount = 0;
    ModelHeader header;
    std::vector<std::string> rootOrder;  // meshes and top-level bones, as declared
    std::map<std::string, Bone> bones;
    std::vector<std::string> boneOrder;
    std::map<std::string, Mesh> meshes;
};

// Point i of `sides` points evenly spaced around the ring, starting at phaseDegrees. On axis x the
// ring lies in the y-z plane, otherwise in the x-z plane. Example: with sides 4, phase 0 and i 1,
// theta is 90 degrees, so u is 0, w is b, and on axis x the point is centre + (0, 0, b).
Vector3 ringPoint(char axis, const LoftItem& ring, int i, int sides, float phaseDegrees) {
    const float theta = (phaseDegrees + 360.0f * static_cast<float>(i) / static_cast<float>(sides)) * kPi / 180.0f;
    const float u = ring.a * std::cos(theta), w = ring.b * std::sin(theta);
    if (axis == 'x') return ring.centre + Vector3(0.0f, u, w);
    return ring.centre + Vector3(u, 0.0f, w);
}

// Joins the rings into a tube and closes its ends as the items say.
void loft(Mesh& mesh, char axis, int sides, float phase, const std::vector<LoftItem>& items) {
    // Narrows [first, last) to the rings by taking a non-ring item off each end. The `last >
    // first` test keeps one lone cap from counting as both caps. Example: a loft of just "flat"
    // makes it the start cap, leaves first == last, and fails with "a loft needs rings".
    std::size_t first = 0, last = items.size();
    const LoftItem* startCap = nullptr;
    const LoftItem* endCap = nullptr;
    if (!items.empty() && items.front().kind != LoftItem::kRing) startCap = &items[first++];
    if (last > first && items.back().kind != LoftItem::kRing) endCap = &items[--last];
    for (std::size_t i = first; i < last; ++i) {
        if (items[i].kind != LoftItem::kRing) throw Fail{"caps only at the ends of a loft"};
    }
    if (last == first) throw Fail{"a loft needs rings"};

    // Appends a vertex with its bone and returns the new vertex's index.
    auto add = [&mesh](const Vector3& p, char bone) {
        mesh.positions.push_back(p);
        mesh.bones.push_back(bone);
        return static_cast<int>(mesh.positions.size()) - 1;
    };
    int startApex = -1;
    // Vertex order is the start apex, then `sides` points for each ring in turn, then the end
    // apex. ringStart records each ring's first index.
    if (startCap && startCap->kind == LoftItem::kApex) startApex = add(startCap->centre, startCap->bone);
    std::vector<int> ringStart;
    for (std::size_t r = first; r < last; ++r) {
        ringStart.push_back(static_cast<int>(mesh.positions.size()));
        for (int i = 0; i < sides; ++i) add(ringPoint(axis, items[r], i, sides, phase), items[r].bone);
    }
    int endApex = -1;
    if (endCap && endCap->kind == LoftItem::kApex) endApex = add(endCap->centre, endCap->bone);

    auto tri = [&mesh](int a, int b, int c) { mesh.indices.insert(mesh.indices.end(), {a, b, c}); };
    const int n = sides;
    const int r0 = ringStart.front(), rn = ringStart.back();
    // The start cap is wound opposite to the end cap. An apex gives n triangles to consecutive
    // ring points. A flat gives a fan of n-2 triangles from the ring's first point. Example with n
    // = 4: (r0, r0+2, r0+1) and (r0, r0+3, r0+2).
    if (startApex >= 0) {
        for (int i = 0; i < n; ++i) tri(startApex, r0 + (i + 1) % n, r0 + i);
    } else if (startCap) {
        for (int i = 1; i + 1 < n; ++i) tri(r0, r0 + i + 1, r0 + i);
    }
    // Each pair of adjacent rings gives 2n triangles, one quad per side split along the p+i to q+j
    // diagonal. j wraps, so the last quad joins point n-1 back to point 0. A single ring adds no
    // side triangles.
    for (std::size_t r = 0; r + 1 < ringStart.size(); ++r) {
        const int p = ringStart[r], q = ringStart[r + 1];
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            tri(p + i, p + j, q + j);
            tri(p + i, q + j, q + i);
        }
    }
    if (endApex >= 0) {
        for (int i = 0; i < n; ++i) tri(endApex, rn + i, rn + (i + 1) % n);
    } else if (endCap) {
        for (int i = 1; i + 1 < n; ++i) tri(rn, rn + i, rn + i + 1);
    }
}

// The bone's motion at key k: what it does to the bind-pose geometry.
Matrix4 boneDelta(const Model& model, const std::string& name, int k) {
    const Bone& bone = model.bones.at(name);
    const Matrix4 parentDelta = bone.parent.empty() ? Matrix4() : boneDelta(model, bone.parent, k);
    return parentDelta * bone.poses[static_cast<std::size_t>(k)];
}

// Maps [-scale, scale] onto [-127, 127]. Example: scale 2 and v 0.5 give 0.5 * 127 / 2 = 31.75,
// which becomes 32. A value past the scale by more than rounding fails.
std::int8_t quantize(float v, float scale) {
    const float q = std::nearbyint(v * 127.0f / scale);
    if (q < -127.0f || q > 127.0f) throw Fail{"a point lies outside the scale"};
    return static_cast<std::int8_t>(q);
}

// Twelve halves per key. For each column c it takes elements 4c to 4c+2 and leaves out every
// fourth element.
std::vector<std::uint16_t> keyHalves(const std::vector<Matrix4>& keys) {
    std::vector<std::uint16_t> halves;
    for (const Matrix4& m : keys) {
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 3; ++r) halves.push_back(floatToHalf(m[4 * c + r]));
        }
    }
    return halves;
}

// Copies the header but overrides keyCount. Key data defaults to keyCount identity matrices;
// groups and meshes keep those, and boneRecord replaces them.
ModelRecord baseRecord(const Model& model, std::int32_t type, const std::string& name) {
    ModelRecord r;
    r.type = type;
    r.header = model.header;
    r.header.keyCount = model.keyCount;
    r.name = name;
    r.keyHalves = keyHalves(std::vector<Matrix4>(static_cast<std::size_t>(model.keyCount)));
    return r;
}

// Key k is the bone's delta at k times a shift to its joint, which gives the joint's frame as
// moved at that key. Children are found by scanning boneOrder, so they come out depth-first in
// declaration order.
ModelRecord boneRecord(const Model& model, const std::string& name) {
    ModelRecord r = baseRecord(model, kModelBone, name);
    const Bone& bone = model.bones.at(name);
    std::vector<Matrix4> keys;
    for (int k = 0; k < model.keyCount; ++k)
        keys.push_back(boneDelta(model, name, k) * Matrix4::translation(bone.joint));
    r.keyHalves = keyHalves(keys);
    for (const std::string& other : model.boneOrder) {
        if (model.bones.at(other).parent == name) r.children.push_back(boneRecord(model, other));
    }
    return r;
}

// skinBlock is flag byte 1 followed by a 16-float identity matrix at offset 4. Each vertex gives
// three int8 coordinates and one bone-name byte, and its bone must be declared. The vertex limit
// is checked only after every vertex has been quantized.
ModelRecord meshRecord(const Model& model, const Mesh& mesh) {
    ModelRecord r = baseRecord(model, kModelMesh, mesh.name);
    r.skinBlock[0] = 1;  // skinned
    const Matrix4 identity;
    std::memcpy(r.skinBlock + 4, identity.data(), 64);
    r.scale = model.scale;
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        r.positions.push_back(quantize(mesh.positions[v].x, model.scale));
        r.positions.push_back(quantize(mesh.positions[v].y, model.scale));
        r.positions.push_back(quantize(mesh.positions[v].z, model.scale));
        if (!model.bones.count(std::string(1, mesh.bones[v])))
            throw Fail{"mesh " + mesh.name + " names an unknown bone"};
        r.boneNames.push_back(mesh.bones[v]);
    }
    if (mesh.positions.size() > static_cast<std::size_t>(kModelMaxVertices)) throw Fail{"more than 256 vertices"};
    for (int i : mesh.indices) r.indices.push_back(static_cast<std::uint8_t>(i));
    return r;
}

// Reads the source line by line; '#' starts a comment, and the first word selects the statement.
// While loftMesh is set, only ring, apex, flat and end are accepted; end lofts the collected items
// into that mesh. Any Fail on a line is rethrown with its line number.
void parse(std::istream& in, Model& model) {
    std::string line;
    int lineNumber = 0;
    Mesh* loftMesh = nullptr;
    char loftAxis = 'x';
    int loftSides = 0;
    float loftPhase = 0.0f;
    std::vector<LoftItem> items;
    auto needKeys = [&model]() {
        if (model.keyCount <= 0) throw Fail{"'keys' must come first"};
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        try {
            const std::size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            std::istringstream words(line);
            std::string word;
            // Blank and comment-only lines are skipped.
            if (!(words >> word)) continue;
            auto number = [&words]() {
                float v;
                if (!(words >> v)) throw Fail{"number expected"};
                return v;
            };
            auto vector = [&number]() {
                const float x = number(), y = number(), z = number();
                return Vector3(x, y, z);
            };
            auto boneName = [&words]() {
                std::string b;
                if (!(words >> b) || b.size() != 1) throw Fail{"one-character bone name expected"};
                return b[0];
            };
            if (loftMesh) {
                LoftItem item;
                if (word == "ring") {
                    item.centre = vector();
                    item.a = number();
                    item.b = number();
                    item.bone = boneName();
                } else if (word == "apex") {
                    item.kind = LoftItem::kApex;
                    item.centre = vector();
                    item.bone = boneName();
                } else if (word == "flat") {
                    item.kind = LoftItem::kFlat;
                } else if (word == "end") {
                    loft(*loftMesh, loftAxis, loftSides, loftPhase, items);
                    loftMesh = nullptr;
                    items.clear();
                    continue;
                } else {
                    throw Fail{"ring, apex, flat or end expected in a loft"};
                }
                items.push_back(item);
            } else if (word == "scale") {
                model.scale = number();
            } else if (word == "keys") {
                // The count is truncated, so "keys 3.9" gives 3.
                model.keyCount = static_cast<int>(number());
            } else if (word == "header") {
                model.header.startTime = number();
                model.header.unused1 = number();
                model.header.keysPerTime = static_cast<std::int32_t>(number());
                model.header.unused3 = number();
            } else if (word == "mesh") {
                std::string name;
                // Mesh names share rootOrder with top-level bone names; main tells them apart by
                // looking in meshes first.
                words >> name;
                if (model.meshes.count(name)) throw Fail{"mesh declared twice"};
                model.meshes[name].name = name;
                model.rootOrder.push_back(name);
            } else if (word == "bone") {
                needKeys();
                Bone bone;
                std::string parent;
                words >> bone.name >> parent;
                if (bone.name.size() != 1) throw Fail{"bone names have one character"};
                if (model.bones.count(bone.name)) throw Fail{"bone declared twice"};
                // "-" marks a top-level bone. Any other parent must already be declared, so no
                // bone can be its own ancestor.
                if (parent != "-" && !model.bones.count(parent)) throw Fail{"parent bone not declared yet"};
                bone.parent = parent == "-" ? "" : parent;
                bone.joint = vector();
                // One identity pose per key, sized by the keyCount in effect when the bone is
                // declared.
                bone.poses.assign(static_cast<std::size_t>(model.keyCount), Matrix4());
                model.bones[bone.name] = bone;
                model.boneOrder.push_back(bone.name);
                if (bone.parent.empty()) model.rootOrder.push_back(bone.name);
            } else if (word == "pose") {
                needKeys();
                const int key = static_cast<int>(number());
                std::string name;
                words >> name;
                // Key 0 is reserved for the bind pose.
                if (key <= 0 || key >= model.keyCount)
                    throw Fail{"poses are for keys 1 and up (key 0 is the bind pose)"};
                if (!model.bones.count(name)) throw Fail{"unknown bone"};
                Bone& bone = model.bones[name];
                const Vector3 axis = vector();
                const float degrees = number();
                Vector3 shift;
                std::string more;
                if (words >> more) {
                    if (more != "move") throw Fail{"'move' expected"};
                    shift = vector();
                }
                Matrix4 turn;
                // Moves the joint to the origin, turns, then moves it back plus shift, so the bone
                // turns about its joint. Example: the joint point maps to the origin, the turn
                // leaves it there, and it ends at joint + shift. A zero angle skips the turn, so
                // its axis is never normalized.
                if (degrees != 0.0f) turn = Matrix4::rotation(degrees * kPi / 180.0f, axis.normalized());
                bone.poses[static_cast<std::size_t>(key)] =
                    Matrix4::translation(bone.joint + shift) * turn * Matrix4::translation(-bone.joint);
            } else if (word == "loft") {
                std::string name, axisWord, axis, sidesWord, phaseWord;
                // Expected form: loft NAME axis x|y sides N phase DEGREES. The keyword words are
                // read first and checked together afterwards.
                words >> name >> axisWord >> axis >> sidesWord;
                loftSides = static_cast<int>(number());
                words >> phaseWord;
                loftPhase = number();
                if (!model.meshes.count(name)) throw Fail{"loft for an undeclared mesh"};
                if (axisWord != "axis" || (axis != "x" && axis != "y") || sidesWord != "sides" ||
                    phaseWord != "phase" || loftSides < 3) {
                    throw Fail{"loft MESH axis x|y sides N phase DEGREES expected"};
                }
                // The pointer stays valid while lines are read, because inserts into a std::map do
                // not move existing nodes.
                loftMesh = &model.meshes[name];
                loftAxis = axis[0];
            } else {
                throw Fail{"unknown word '" + word + "'"};
            }
        } catch (Fail& f) {
            throw Fail{"line " + std::to_string(lineNumber) + ": " + f.message};
        }
    }
    if (loftMesh) throw Fail{"loft without end"};
    if (model.scale <= 0.0f) throw Fail{"scale missing"};
}

}  // namespace

// Wraps every mesh and top-level bone, in rootOrder, under a "Scene Root" group. The bytes go to
// OUT.part, which is renamed to OUT only after a full write and a successful close.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvalune-modelc SOURCE OUT\n");
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "orvalune-modelc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    try {
        Model model;
        parse(in, model);
        ModelRecord root = baseRecord(model, kModelGroup, "Scene Root");
        for (const std::string& name : model.rootOrder) {
            if (model.meshes.count(name)) {
                root.children.push_back(meshRecord(model, model.meshes.at(name)));
            } else {
                root.children.push_back(boneRecord(model, name));
            }
        }
        bytes = writeModel(root);
    } catch (Fail& f) {
        std::fprintf(stderr, "orvalune-modelc: %s: %s\n", argv[1], f.message.c_str());
        return 1;
    }
    const std::string part = std::string(argv[2]) + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "orvalune-modelc: cannot write %s\n", argv[2]);
        return 1;
    }
    if (std::rename(part.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "orvalune-modelc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
