#pragma once
// Bitmap fonts as OpenGL display lists.
//
// A font is 256 consecutive display lists, one per byte code: list base + c draws
// glyph c at the current raster position with glBitmap and moves the raster position
// on by the glyph's advance. A string of bytes is drawn by setting the list base and
// calling the lists (see drawText in shell/).
//
// Faces are looked up by name through fontconfig and rasterised with FreeType, so any
// current GL context works (desktop window or headless). Face names the program asks
// for that are not installed here ("New Courier", "Impact") are mapped to the nearest
// installed faces: a bold monospace and a condensed heavy sans.

#include <GL/gl.h>

#include <string>

// Creates 256 display lists holding the glyphs of byte codes 0..255 and writes the
// first list's name to *listBaseOut. Byte codes are Latin-1, i.e. equal to the Unicode
// code points of the characters.
//
// height: negative = character (em) height in pixels; positive = cell height
//         (ascent + descent) in pixels; 0 = a default of 16 pixels.
// width:  average character width in pixels, 0 = the face's own proportions.
// italic, underline: nonzero to ask for them; weight: 100..900 (400 regular,
//         700 bold), 0 = regular.
//
// Needs a current GL context. Always returns 1; when no face can be found or
// rasterised the lists exist but draw nothing (a line on stderr says so).
int createBitmapFont(GLuint* listBaseOut, int height, const char* face, int width,
                     int italic, int weight, int underline);

// The font file fontconfig picks for a face request (empty when none is installed).
std::string resolveFontFile(const char* face, int italic, int weight);
