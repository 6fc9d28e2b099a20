// orvalune-speciesc IN OUT: compiles a readable tree-species table into the
// binary species format (little-endian):
//   u32 header word, then the level records depth-first, each
//   i32 kind, i32 curve A count, i32 curve B count, f32 p0..p7, i32 p8, p9,
//   f32 curve A keys, f32 curve B keys, i32 child count.
//
// The table: '#' starts a comment; one line "header N" (the header word);
// then one line per level, in depth-first order:
//   NAME KIND p0 p1 p2 p3 p4 p5 p6 p7 p8 p9 CHILDREN A: keys... B: keys...
// Errors read "file:line: message" and exit with code 1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Level {
    std::int32_t kind = 0;
    float p[8] = {};
    std::int32_t p8 = 0, p9 = 0;
    std::int32_t children = 0;
    std::vector<float> curveA, curveB;
};

void putWord(std::vector<unsigned char>& out, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(w >> (8 * i)));
}
void putInt(std::vector<unsigned char>& out, std::int32_t v) { putWord(out, static_cast<std::uint32_t>(v)); }
void putFloat(std::vector<unsigned char>& out, float f) {
    std::uint32_t w;
    static_assert(sizeof w == sizeof f, "32-bit float");
    std::memcpy(&w, &f, 4);
    putWord(out, w);
}

[[noreturn]] void fail(const std::string& file, int line, const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvalune-speciesc IN.species OUT.bin\n");
        return 2;
    }
    const std::string inName = argv[1];
    std::ifstream in(inName);
    if (!in) {
        std::fprintf(stderr, "orvalune-speciesc: cannot read %s\n", argv[1]);
        return 1;
    }
    bool haveHeader = false;
    std::uint32_t header = 0;
    std::vector<Level> levels;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        const size_t hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        std::istringstream line(text);
        std::string word;
        if (!(line >> word)) continue;
        if (word == "header") {
            if (!(line >> header)) fail(inName, lineNo, "header needs a number");
            haveHeader = true;
            continue;
        }
        Level level;
        if (!(line >> level.kind)) fail(inName, lineNo, "expected the kind after the level name");
        for (float& p : level.p) {
            if (!(line >> p)) fail(inName, lineNo, "expected eight parameters p0..p7");
        }
        if (!(line >> level.p8 >> level.p9)) fail(inName, lineNo, "expected the integers p8 and p9");
        if (!(line >> level.children) || level.children < 0) fail(inName, lineNo, "expected the child count");
        std::vector<float>* curve = nullptr;
        while (line >> word) {
            if (word == "A:") {
                curve = &level.curveA;
            } else if (word == "B:") {
                curve = &level.curveB;
            } else if (!curve) {
                fail(inName, lineNo, "unexpected '" + word + "' before A: or B:");
            } else {
                char* end = nullptr;
                const float key = std::strtof(word.c_str(), &end);
                if (!end || *end) fail(inName, lineNo, "not a number: '" + word + "'");
                curve->push_back(key);
            }
        }
        levels.push_back(level);
    }
    if (!haveHeader) fail(inName, lineNo, "missing the header line");
    if (levels.empty()) fail(inName, lineNo, "no levels");

    // The child counts must describe exactly the levels listed.
    std::vector<int> open;  // records still owed per open level
    open.push_back(1);
    for (const Level& level : levels) {
        while (!open.empty() && open.back() == 0) open.pop_back();
        if (open.empty()) fail(inName, lineNo, "more levels than the child counts announce");
        --open.back();
        open.push_back(level.children);
    }
    for (int owed : open) {
        if (owed) fail(inName, lineNo, "fewer levels than the child counts announce");
    }

    std::vector<unsigned char> out;
    putWord(out, header);
    for (const Level& level : levels) {
        putInt(out, level.kind);
        putInt(out, static_cast<std::int32_t>(level.curveA.size()));
        putInt(out, static_cast<std::int32_t>(level.curveB.size()));
        for (float p : level.p) putFloat(out, p);
        putInt(out, level.p8);
        putInt(out, level.p9);
        for (float k : level.curveA) putFloat(out, k);
        for (float k : level.curveB) putFloat(out, k);
        putInt(out, level.children);
    }
    std::ofstream outFile(argv[2], std::ios::binary);
    outFile.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!outFile) {
        std::fprintf(stderr, "orvalune-speciesc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
