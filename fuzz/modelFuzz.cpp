// libFuzzer target: model file bytes through the reader. Any read outside the
// given bytes shows up under AddressSanitizer; a model the reader accepts
// must write back to exactly the bytes it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scene/modelFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ModelRecord root;
    std::size_t consumed = 0;
    std::string error;
    if (!parseModel(data, size, root, &consumed, &error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (consumed > size) std::abort();
    const std::vector<std::uint8_t> back = writeModel(root);
    if (back.size() != consumed || std::memcmp(back.data(), data, consumed) != 0) std::abort();
    return 0;
}
