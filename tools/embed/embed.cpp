// orvalune-embed FILE SYMBOL OUT.cpp
// Writes a C++ source that holds the bytes of FILE as
//   extern const unsigned char SYMBOL[]; extern const unsigned long SYMBOL_size;
// so that data sources in data/ become part of the program at build time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvalune-embed FILE SYMBOL OUT.cpp\n");
        return 1;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "orvalune-embed: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);

    std::string tmp = std::string(argv[3]) + ".part";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "orvalune-embed: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(out, "// Generated from %s; do not edit.\n", argv[1]);
    std::fprintf(out, "extern const unsigned char %s[];\nextern const unsigned long %s_size;\n", argv[2], argv[2]);
    std::fprintf(out, "alignas(16) const unsigned char %s[] = {", argv[2]);
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", (i % 24) ? "" : "\n", bytes[i]);
    // A trailing zero makes text data usable as a C string; it is not counted in the size.
    std::fprintf(out, "\n0};\nconst unsigned long %s_size = %zuul;\n", argv[2], bytes.size());
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[3]) != 0) {
        std::fprintf(stderr, "orvalune-embed: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
