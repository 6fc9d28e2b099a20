// The screen vignette: a black texture whose alpha darkens the picture
// towards its corners. It is stretched over the whole window, bars included.
#pragma once

#include <GL/gl.h>

constexpr int vignetteSize = 1024;

// Alpha of texel (x, y): the low 8 bits of 229.5 * (dx^3 + dy^3), with dx and
// dy the distances from the centre in units of 768 and 432 texels. Inside the
// rows the letterboxed picture covers (128 to 896) it stays at or below 229;
// outside them, under the black bars, it wraps, which is never seen.
unsigned char vignetteAlpha(int x, int y);

// Builds the 1024 x 1024 RGBA8 texture (linear filters, repeat) and returns
// its name; texture 0 is bound again afterwards. Needs a current GL context.
GLuint makeVignetteTexture();
