// libFuzzer target: token-coded shader text through the expansion the loader
// runs before compiling, and plain text through the coder and back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gl/shaderTokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the loader expands: into the program's 8096-byte buffer, and into small
    // ones that the text overflows.
    static std::vector<char> buffer(8096);
    for (const std::size_t capacity : {buffer.size(), std::size_t(1), std::size_t(17), std::size_t(0)}) {
        const long length = expandShaderText(data, size, buffer.data(), capacity);
        if (length >= 0 &&
            (static_cast<std::size_t>(length) >= capacity || buffer[static_cast<std::size_t>(length)] != 0))
            __builtin_trap();
    }
    // The NUL-terminated form reads only up to the terminator.
    std::vector<unsigned char> terminated(data, data + size);
    terminated.push_back(0);
    expandShaderText(terminated.data(), buffer.data(), buffer.size());

    // Plain text codes and expands back byte for byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string coded;
    if (encodeShaderText(text, &coded)) {
        std::vector<char> back(text.size() + 1);
        const long length = expandShaderText(reinterpret_cast<const unsigned char*>(coded.data()), coded.size(),
                                             back.data(), back.size());
        if (length != static_cast<long>(text.size()) || std::memcmp(back.data(), text.data(), text.size()) != 0)
            __builtin_trap();
    }
    return 0;
}
