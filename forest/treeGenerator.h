#pragma once
// The tree generator: a tree species (a chain of levels read from the binary
// species format) grows a tree of branches and leaf clusters with the
// process-wide random generator, drawing in a fixed order so the same seed
// always gives the same tree. Leaf levels get a generated 128 x 128 leaf
// picture; the forest's drawing makes a texture of each, in the same order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "forest/payloadNode.h"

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
// The leaf pictures of a species, by texture index: 128 x 128 RGBA texels each.
using LeafPictures = std::vector<std::vector<std::uint8_t>>;
// Makes the leaf picture of every leaf level below `node`, appends it to
// `pictures` and stores its index there in the level's textureIndex (the
// index of its texture in the forest's texture list).
void pregenerate(SpeciesNode& node, LeafPictures& pictures);
// Grows `part` from `level` at `position` along `direction` at `scale`, and
// its children from the child levels.
void generate(const SpeciesNode& level, TreePartNode& part, Vector3 position, Vector3 direction, float scale);

// Parts of the subtree, the node included.
int countParts(const TreePartNode& node);
