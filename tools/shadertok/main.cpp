// orvalune-shadertok IN.glsl OUT
// Token-codes a plain GLSL text with the program's token table (gl/shaderTokens)
// and writes the coded bytes (no terminator; the embedding adds one). The
// coded text is expanded again and compared with the input before it is
// written, so a text that would not come back byte for byte never reaches the
// program.
#include <cstdio>
#include <string>
#include <vector>

#include "gl/shaderTokens.h"

namespace {

bool readFile(const char* path, std::string* text) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text->append(buffer, n);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvalune-shadertok IN.glsl OUT\n");
        return 1;
    }
    std::string text;
    if (!readFile(argv[1], &text)) {
        std::fprintf(stderr, "orvalune-shadertok: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string coded;
    if (!encodeShaderText(text, &coded)) {
        std::fprintf(stderr, "orvalune-shadertok: %s: only ASCII text without NUL bytes can be coded\n", argv[1]);
        return 1;
    }
    std::vector<char> expanded(text.size() + 1);
    const long length = expandShaderText(reinterpret_cast<const unsigned char*>(coded.data()), coded.size(),
                                         expanded.data(), expanded.size());
    if (length < 0 || text.compare(0, std::string::npos, expanded.data(), static_cast<std::size_t>(length)) != 0) {
        std::fprintf(stderr, "orvalune-shadertok: %s: coded text does not expand to the original\n", argv[1]);
        return 1;
    }

    const std::string tmp = std::string(argv[2]) + ".part";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "orvalune-shadertok: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool written = std::fwrite(coded.data(), 1, coded.size(), out) == coded.size();
    if (std::fclose(out) != 0 || !written || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "orvalune-shadertok: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
