/*
 * Tests the token coding of shader texts. A fixed table of 512-byte slots maps single byte codes
 * to text pieces. expandShaderText writes each code's piece, and any other byte as it stands, into
 * a caller's buffer; it refuses unknown codes and output that does not fit, and returns the length
 * or -1. encodeShaderText goes the other way, taking the longest matching piece each time. The
 * embedded texts must expand byte for byte to the .vert and .frag files in the source tree.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/shaderTexts.h"
#include "gl/shaderTokens.h"

namespace {

// The buffer is pre-filled with 'x', so only the returned length is taken from it. Any negative
// return becomes "<refused>".
std::string expand(const std::string& coded, std::size_t capacity = 8096) {
    std::vector<char> out(capacity, 'x');
    const long n = expandShaderText(reinterpret_cast<const unsigned char*>(coded.c_str()), out.data(), out.size());
    return n < 0 ? std::string("<refused>") : std::string(out.data(), static_cast<std::size_t>(n));
}

TEST(ShaderTokens, TableHasFixedSlotsAndCodes) {
    // The table's total size is fixed at 69 slots of 512 bytes.
    EXPECT_EQ(69u * 512u, sizeof(TokenTable));
    EXPECT_STREQ("texture2D(", tokenText(0x82));
    EXPECT_STREQ("clamp(", tokenText(0xC6));
    // The codes next to the known ones, 0x81 and 0xC7, have no text.
    EXPECT_EQ(nullptr, tokenText(0x81));
    EXPECT_EQ(nullptr, tokenText(0xC7));
    std::size_t longest = 0;
    for (int i = 0; i < kTokenCount; ++i) {
        const char* slot = tokenTable.entries[i];
        longest = std::max(longest, std::strlen(slot));
        // The bytes after the NUL are zero.
        for (std::size_t k = std::strlen(slot); k < kTokenSlotSize; ++k) ASSERT_EQ(0, slot[k]) << "entry " << i;
    }
    // The longest piece is 28 characters, well inside a slot.
    EXPECT_EQ(28u, longest);
}

TEST(ShaderTokens, ExpansionCases) {
    struct Case {
        std::string coded;
        std::string expanded;
    };
    const Case cases[] = {
        {"", ""},
        {"void f() { x = 1; }\n\t", "void f() { x = 1; }\n\t"},
        {"\x82", "texture2D("},
        {"\xC6", "clamp("},
        {"\xAE", "1.0"},
        {"\x86"
         "color;",
         "uniform color;"},
        {"\x80\x81", "\x80\x81"},
        {"\x89\x88{\x8D=\x84;}", "void main(){gl_FragColor=vec4(1.0,1.0,1.0,1.0);}"},
        {"\x93\x8C\x96\xB2,\x9D)", "dot(gl_TexCoord[0].xyz,gl_ModelViewProjectionMatrix)"},
        {"\xB0 \xC5", "sampler2DShadow shadow2DProj("},
    };
    // Plain text is copied unchanged, and so are the bytes 0x80 and 0x81. Codes expand in place
    // next to ordinary characters.
    for (const Case& c : cases) EXPECT_EQ(c.expanded, expand(c.coded)) << c.expanded;
}

TEST(ShaderTokens, RefusesDamagedOrOversizedText) {
    EXPECT_EQ("<refused>", expand("ok \xC7 no"));
    EXPECT_EQ("<refused>", expand("\xFF"));
    // "texture2D(" is 10 characters: needs 11 bytes with the terminator.
    EXPECT_EQ("texture2D(", expand("\x82", 11));
    EXPECT_EQ("<refused>", expand("\x82", 10));
    EXPECT_EQ("abc", expand("abc", 4));
    EXPECT_EQ("<refused>", expand("abcd", 4));

    // A refused expansion leaves an empty string, never a partial text.
    char out[8];
    std::memset(out, 'x', sizeof out);
    const unsigned char longText[] = "0123456789";
    EXPECT_EQ(-1, expandShaderText(longText, out, sizeof out));
    // On refusal the output holds an empty string, not the part that was written before running
    // out of room.
    EXPECT_EQ('\0', out[0]);

    // A source without terminator ends at its size.
    const unsigned char unterminated[] = {'a', 0x86};
    // The four-argument form stops at the given source size. Output capacity 0 is refused. With
    // room, 'a' plus "uniform " gives 9 characters.
    EXPECT_EQ(-1, expandShaderText(unterminated, sizeof unterminated, out, 0));
    char big[32];
    EXPECT_EQ(9, expandShaderText(unterminated, sizeof unterminated, big, sizeof big));
    EXPECT_STREQ("auniform ", big);
}

TEST(ShaderTokens, EncodingRoundTripsAndShrinks) {
    const std::string text =
        "uniform sampler2D t0;\nvarying vec2 uv;\nvoid main()\n{\n"
        "    gl_FragColor = texture2D(t0, uv) * vec4(1.0,1.0,1.0,1.0) + 0.0000;\n}\n";
    std::string coded;
    ASSERT_TRUE(encodeShaderText(text, &coded));
    // The coded form is under half the length of the source.
    EXPECT_LT(coded.size(), text.size() / 2);
    EXPECT_EQ(text, expand(coded));
    // The longest match wins: "vec4(1.0,1.0,1.0,1.0)" is one code, not "vec4" + "(" ...
    ASSERT_TRUE(encodeShaderText("vec4(1.0,1.0,1.0,1.0)", &coded));
    EXPECT_EQ("\x84", coded);

    // A text that already contains a code byte, or a NUL, cannot be encoded. After a failure coded
    // is left empty.
    EXPECT_FALSE(encodeShaderText(std::string("a\x82", 2), &coded));
    EXPECT_FALSE(encodeShaderText(std::string("a\0b", 3), &coded));
    EXPECT_TRUE(coded.empty());
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shader sources sit in data/shaders beside this test's source tree.
std::string shaderSourceDir() { return std::string(ORVALUNE_SOURCE_DIR) + "/data/shaders/"; }

TEST(ShaderTexts, EveryEmbeddedTextExpandsToItsSource) {
    std::vector<std::string> sources;
    // Collects the names whose last dot starts ".vert" or ".frag".
    if (DIR* dir = opendir(shaderSourceDir().c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            const auto dot = name.rfind('.');
            if (dot != std::string::npos && (name.substr(dot) == ".vert" || name.substr(dot) == ".frag")) {
                sources.push_back(name);
            }
        }
        closedir(dir);
    }
    ASSERT_FALSE(sources.empty()) << "no shader sources found in " << shaderSourceDir();

    std::size_t embedded = 0;
    // The embedded list ends at the first entry with a null name.
    for (const ShaderText* t = shaderTextList(); t->name; ++t) ++embedded;
    EXPECT_EQ(sources.size(), embedded) << "rebuild after adding or removing shader files";

    for (const std::string& name : sources) {
        const ShaderText* text = findShaderText(name.c_str());
        ASSERT_NE(nullptr, text) << name;
        // The byte just past size must be the terminator.
        EXPECT_EQ(0, text->bytes[text->size]) << name << " is not terminated";
        EXPECT_EQ(readFile(shaderSourceDir() + name), expand(reinterpret_cast<const char*>(text->bytes))) << name;
    }
    // An unknown name gives null from shaderText.
    EXPECT_EQ(nullptr, shaderText("no-such-program.vert"));
    EXPECT_NE(nullptr, shaderText("test_flat.frag"));
}

}  // namespace
