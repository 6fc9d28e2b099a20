#pragma once

#include <GL/gl.h>

// Draws a zero-terminated string of bytes at the current raster position with the
// bitmap font whose 256 display lists start at `listBase` (see platform/font.h).
// Colour, raster position and matrices are the caller's business.
void drawText(GLuint listBase, const char* text);
