#pragma once

#include <GL/gl.h>

// Clears the colour buffer to the loading screen's dark blue and draws `text` in
// light grey with the font at `fontBase`, low on the right. Leaves the projection
// matrix current, both matrices identity, and the current colour white.
void drawLoadingScreen(GLuint fontBase, const char* text);
