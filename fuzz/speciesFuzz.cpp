// libFuzzer target: species bytes through the reader and, when they read as
// a sound species, through the tree generator. Any read outside the given
// bytes shows up under AddressSanitizer; a species that could hang the
// generator shows up as a timeout.
#include <cstddef>
#include <cstdint>

#include "forest/payloadNode.h"
#include "forest/treeGenerator.h"
#include "math/random.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpeciesNode root;
    if (!readSpeciesFromMemory(data, size, root)) return 0;
    randomSeed(1);
    TreePartNode tree;
    generate(root, tree, Vector3(), Vector3(0.0f, 0.0f, 1.0f), 1.0f);
    return 0;
}
