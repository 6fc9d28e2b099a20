#pragma once
// The tree generator: a tree species (a chain of levels read from the binary
// species format) grows a tree of branches and leaf clusters with the
// process-wide random generator, drawing in a fixed order so the same seed
// always gives the same tree. Leaf levels get a generated 128 x 128 leaf
// texture, kept in the TextureList.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "forest/payloadNode.h"
#include "gl/extensions.h"
#include "scene/growArray.h"

// The GL textures of the forest (the leaf textures), by index.
class TextureList {
public:
    TextureList() { textures.init(100, 100); }
    virtual ~TextureList() = default;
    // Deletes every texture and empties the list.
    virtual void clear();
    std::uint32_t push(GLuint texture) { return textures.push(texture); }

    GrowArray<GLuint> textures;
};
// The process-wide list.
TextureList& textureList();

// Reads the species from `bytes` (header word first) into `root`. Every read
// is checked against the end; counts out of range (curves, children, parts
// per parent, points per branch, nesting, the size of the grown tree) and
// values that are not finite make it a damaged species: a line naming the
// fault goes to stdout and false comes back, `root` left without children.
bool readSpeciesFromMemory(const unsigned char* bytes, std::size_t size, SpeciesNode& root);

// The most points a branch may have (the branch program's arrays).
constexpr int kMaxBranchPoints = 10;

constexpr int kLeafTextureSize = 128;
// The leaf texture of a curve: 128 x 128 RGBA bytes.
std::vector<std::uint8_t> leafTexels(const float* curve, int count);
// Makes the leaf texture of every leaf level below `node` and stores its
// index in the level's textureIndex (-1 when no texture could be made).
void pregenerate(SpeciesNode& node);
// Grows `part` from `level` at `position` along `direction` at `scale`, and
// its children from the child levels.
void generate(const SpeciesNode& level, TreePartNode& part, Vector3 position, Vector3 direction, float scale);

// Parts of the subtree, the node included.
int countParts(const TreePartNode& node);
