/*
 * Expands token-coded shader text at load time, and codes plain text with the same table at build
 * time. Code byte 0x82 + i stands for entry i of tokenTable. tokenText maps a byte to its entry.
 * expandShaderText copies plain bytes into the caller's buffer and splices in entries.
 * encodeShaderText puts the code of the longest matching entry at each position.
 */
#include "gl/shaderTokens.h"

#include <cstring>

// The order of the entries fixes the codes. Inserting or moving an entry changes what every later
// byte expands to, so texts coded with another order would expand differently.
const TokenTable tokenTable = {{
    "texture2D(",                    // 0x82
    "texture3D(",                    // 0x83
    "vec4(1.0,1.0,1.0,1.0)",         // 0x84
    "vec3(1.0,1.0,1.0)",             // 0x85
    "uniform ",                      // 0x86
    "varying ",                      // 0x87
    "main()",                        // 0x88
    "void ",                         // 0x89
    "sampler2D ",                    // 0x8A
    "sampler3D ",                    // 0x8B
    "gl_TexCoord",                   // 0x8C
    "gl_FragColor",                  // 0x8D
    "float",                         // 0x8E
    "vec2",                          // 0x8F
    "vec3",                          // 0x90
    "vec4",                          // 0x91
    "int",                           // 0x92
    "dot(",                          // 0x93
    "max(",                          // 0x94
    "min(",                          // 0x95
    "[0]",                           // 0x96
    "[1]",                           // 0x97
    "[2]",                           // 0x98
    "mat4",                          // 0x99
    "gl_Normal",                     // 0x9A
    "gl_Vertex",                     // 0x9B
    "gl_Position",                   // 0x9C
    "gl_ModelViewProjectionMatrix",  // 0x9D
    "gl_MultiTexCoord0",             // 0x9E
    "gl_MultiTexCoord1",             // 0x9F
    "gl_MultiTexCoord2",             // 0xA0
    "gl_MultiTexCoord3",             // 0xA1
    "gl_MultiTexCoord4",             // 0xA2
    "pow",                           // 0xA3
    "exp",                           // 0xA4
    "length",                        // 0xA5
    "00000.0",                       // 0xA6
    "0000.0",                        // 0xA7
    "000.0",                         // 0xA8
    "00.0",                          // 0xA9
    "0.0000",                        // 0xAA
    "0.000",                         // 0xAB
    "0.00",                          // 0xAC
    "0.0",                           // 0xAD
    "1.0",                           // 0xAE
    ".0",                            // 0xAF
    "sampler2DShadow",               // 0xB0
    "0.",                            // 0xB1
    ".xyz",                          // 0xB2
    ".xy",                           // 0xB3
    ".zw",                           // 0xB4
    ".x",                            // 0xB5
    ".y",                            // 0xB6
    ".z",                            // 0xB7
    ".w",                            // 0xB8
    "abs(",                          // 0xB9
    "mix(",                          // 0xBA
    "fract(",                        // 0xBB
    "floor(",                        // 0xBC
    "normalize(",                    // 0xBD
    "sqrt(",                         // 0xBE
    "acos(",                         // 0xBF
    "asin(",                         // 0xC0
    "sin(",                          // 0xC1
    "cos(",                          // 0xC2
    "tan(",                          // 0xC3
    "atan(",                         // 0xC4
    "shadow2DProj(",                 // 0xC5
    "clamp(",                        // 0xC6
}};

// Indexes the table by code minus 0x82: for example 0x8A gives entry 8, "sampler2D ". Bytes below
// 0x82 or above 0xC6 give nullptr.
const char* tokenText(unsigned char code) {
    if (code < kFirstTokenCode || code > kLastTokenCode) return nullptr;
    return tokenTable.entries[code - kFirstTokenCode];
}

// Clears destination before any other check, so every refusal leaves an empty string, even one for
// a null source. A null destination or a capacity of 0 returns -1 without writing.
long expandShaderText(const unsigned char* source, std::size_t sourceSize, char* destination, std::size_t capacity) {
    if (!destination || capacity == 0) return -1;
    destination[0] = '\0';
    if (!source) return -1;
    auto refuse = [destination] {
        destination[0] = '\0';
        return -1L;
    };
    std::size_t out = 0;
    // Stops after sourceSize bytes or at the first zero byte, whichever comes first; the zero byte
    // itself is never copied.
    for (std::size_t in = 0; in < sourceSize && source[in] != 0; ++in) {
        const unsigned char b = source[in];
        if (b < kFirstTokenCode) {
            // Keeps one byte for the terminator: with capacity 4, three plain bytes fit and a
            // fourth is refused.
            if (out + 1 >= capacity) return refuse();
            destination[out++] = static_cast<char>(b);
            continue;
        }
        const char* text = tokenText(b);
        if (!text) return refuse();
        const std::size_t length = std::strlen(text);
        // The same reserve holds for whole entries. At out 2 with capacity 10, "uniform " (8
        // bytes) would end at 10 and leave no room for the NUL, so it is refused.
        if (out + length >= capacity) return refuse();
        std::memcpy(destination + out, text, length);
        out += length;
    }
    destination[out] = '\0';
    return static_cast<long>(out);
}

long expandShaderText(const unsigned char* source, char* destination, std::size_t capacity) {
    // The largest size_t stands for no length limit, so only a NUL ends the source, and the source
    // must be NUL-terminated.
    return expandShaderText(source, static_cast<std::size_t>(-1), destination, capacity);
}

bool encodeShaderText(const std::string& text, std::string* coded) {
    // Cleared first, so a refused text leaves *coded empty.
    coded->clear();
    for (unsigned char c : text) {
        if (c == 0 || c >= kFirstTokenCode) return false;
    }
    std::size_t lengths[kTokenCount];
    for (int i = 0; i < kTokenCount; ++i) lengths[i] = std::strlen(tokenTable.entries[i]);

    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        int best = -1;
        std::size_t bestLength = 0;
        for (int i = 0; i < kTokenCount; ++i) {
            // compare clips the substring at the end of text, so an entry running past the end
            // never matches. The strict > keeps the longest entry: "0.000" beats "0.00", "0.0" and
            // "0.", and "vec4(1.0,1.0,1.0,1.0)" beats "vec4".
            if (lengths[i] > bestLength && text.compare(pos, lengths[i], tokenTable.entries[i]) == 0) {
                best = i;
                bestLength = lengths[i];
            }
        }
        if (best >= 0) {
            out.push_back(static_cast<char>(kFirstTokenCode + best));
            pos += bestLength;
        } else {
            // No entry starts here, so the byte, already known to be below 0x82, is copied as
            // itself.
            out.push_back(text[pos]);
            ++pos;
        }
    }
    *coded = std::move(out);
    return true;
}
