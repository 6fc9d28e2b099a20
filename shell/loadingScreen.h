#pragma once

#include <GL/gl.h>

// Clears the colour buffer to the loading screen's dark blue and draws `text` in
// light grey with the font at `fontBase`, low on the right. Leaves the projection
// matrix current, both matrices identity, and the current colour white.
void drawLoadingScreen(GLuint fontBase, const char* text);

// Makes the loading screen's font for a window: a plain bold face 24 pixels high in a
// window 768 pixels high, scaled with the window's height, and narrower or smaller
// where `longestText` would otherwise run past the right edge. Needs a current GL
// context.
void createLoadingFont(GLuint* fontBase, int windowWidth, int windowHeight, const char* longestText);
