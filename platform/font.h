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
// installed faces: a plain sans (bold when asked) and a condensed heavy sans.
//
// Texts that must fit their window are fitted with fitFont: the font height grows and
// shrinks with the window, and a line that would run past the right edge gets a
// narrower face or a smaller height.

#include <GL/gl.h>

#include <string>
#include <vector>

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
int createBitmapFont(GLuint* listBaseOut, int height, const char* face, int width, int italic, int weight,
                     int underline);

// The font file fontconfig picks for a face request (empty when none is installed).
std::string resolveFontFile(const char* face, int italic, int weight);

// How wide `text` inks with the font that createBitmapFont makes from the same request
// (not underlined): from the column of the raster position to one past the rightmost
// lit column. 0 for an empty text or when no face is installed.
int textInkWidth(const char* text, int height, const char* face, int width, int italic, int weight);

// Lines of text drawn with one font from one raster x in normalised device
// coordinates, designed with a character height in pixels for a 768-pixel-high window.
struct TextBlock {
    std::string face;
    int designHeight = 0;  // character height at a window 768 pixels high
    int weight = 0;
    float x = 0.0f;  // raster x of every line, -1 (left edge) .. 1 (right edge)
    std::vector<std::string> lines;
};

// The face and character height (pixels) a text block is drawn with in a window.
struct FittedFont {
    std::string face;
    int height = 0;
};

// Pixels that a fitted line stays short of the window's right edge: 1/64 of the
// width, at least 2.
int textRightMargin(int windowWidth);

// The font for a block in a window of the given size: the design height scaled by
// windowHeight / 768 (rounded), with the block's face when its widest line fits left of
// the right margin; else the face's narrower stand-ins in turn; else the narrowest one,
// as large as fits (down to 1 pixel). A 768-pixel-high window whose lines fit gets
// exactly the design font.
FittedFont fitFont(const TextBlock& block, int windowWidth, int windowHeight);

// fitFont, then createBitmapFont with its choice (not italic, not underlined) into
// *listBaseOut. Needs a current GL context. Returns the choice.
FittedFont createFittedFont(GLuint* listBaseOut, const TextBlock& block, int windowWidth, int windowHeight);
