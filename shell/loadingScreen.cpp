#include "shell/loadingScreen.h"

#include "gl/passState.h"
#include "platform/font.h"
#include "shell/text.h"

namespace {

// Where the text starts, in normalised device coordinates.
constexpr float textX = 0.4f;
constexpr float textY = -0.7f;

}  // namespace

void drawLoadingScreen(GLuint fontBase, const char* text) {
    glClearColor(0.035f, 0.137f, 0.216f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    loadIdentityMatrices();
    // The raster position latches the current colour, so the colour comes first.
    glColor4f(0.9f, 0.9f, 0.9f, 1.0f);
    glRasterPos2f(textX, textY);
    drawText(fontBase, text);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void createLoadingFont(GLuint* fontBase, int windowWidth, int windowHeight, const char* longestText) {
    createFittedFont(fontBase, TextBlock{"New Courier", 24, 700, textX, {longestText}}, windowWidth, windowHeight);
}
