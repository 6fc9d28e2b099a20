// Fitting texts to their window, the same on every system: only measuring a line
// and the narrower stand-in of a face belong to the backend (fontBackend.h).
#include <algorithm>
#include <cmath>

#include "platform/font.h"
#include "platform/fontBackend.h"

namespace {

// The design height of a text, given for a 768-pixel-high window, at another height.
int scaledHeight(int designHeight, int windowHeight) {
    return std::max(1, static_cast<int>(std::lround(designHeight * static_cast<double>(windowHeight) / 768.0)));
}

}  // namespace

void compileEmptyLists(GLuint base) {
    for (GLuint c = 0; c < 256; ++c) {
        glNewList(base + c, GL_COMPILE);
        glEndList();
    }
}

int textRightMargin(int windowWidth) { return std::max(2, (windowWidth + 32) / 64); }

FittedFont fitFont(const TextBlock& block, int windowWidth, int windowHeight) {
    const int left = static_cast<int>(std::floor((block.x + 1.0) * 0.5 * windowWidth));
    const int room = windowWidth - textRightMargin(windowWidth) - left;
    auto widest = [&](const char* face, int height) { return widestLineInk(face, height, block.weight, block.lines); };

    // The face asked for, then its narrower stand-ins, at the height scaled to the window.
    FittedFont fitted{block.face, scaledHeight(block.designHeight, windowHeight)};
    for (const char* face = block.face.c_str(); face; face = narrowerFace(face)) {
        fitted.face = face;
        if (widest(face, fitted.height) <= room) return fitted;
    }
    // Then the narrowest face, smaller until the widest line fits (1 pixel at least).
    while (fitted.height > 1 && widest(fitted.face.c_str(), fitted.height) > room) --fitted.height;
    return fitted;
}

FittedFont createFittedFont(GLuint* listBaseOut, const TextBlock& block, int windowWidth, int windowHeight) {
    FittedFont fitted = fitFont(block, windowWidth, windowHeight);
    createBitmapFont(listBaseOut, -fitted.height, fitted.face.c_str(), 0, 0, block.weight, 0);
    return fitted;
}
