#pragma once
// The shader texts built into the program: every data/shaders/<program>.vert
// and <program>.frag, token-coded at build time and NUL-terminated.

#include <cstddef>

struct ShaderText {
    const char* name;            // file name, e.g. "terrain.vert"
    const unsigned char* bytes;  // token-coded, NUL-terminated
    unsigned long size;          // bytes without the terminator
};

// All texts, sorted by name, ended by an entry whose name is nullptr.
const ShaderText* shaderTextList();

// The text stored under `name` ("terrain.vert"), or nullptr when there is none.
const ShaderText* findShaderText(const char* name);
// Just its bytes (token-coded, NUL-terminated), or nullptr.
const unsigned char* shaderText(const char* name);
