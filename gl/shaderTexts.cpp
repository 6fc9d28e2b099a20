/*
 * Finds a built-in shader text by name with a linear strcmp scan of the list, which stops at its
 * nullptr-named entry.
 */
#include "gl/shaderTexts.h"

#include <cstring>

const ShaderText* findShaderText(const char* name) {
    if (!name) return nullptr;
    for (const ShaderText* t = shaderTextList(); t->name; ++t) {
        if (std::strcmp(t->name, name) == 0) return t;
    }
    return nullptr;
}

const unsigned char* shaderText(const char* name) {
    const ShaderText* t = findShaderText(name);
    return t ? t->bytes : nullptr;
}
