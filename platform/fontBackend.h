#pragma once
// What each system's font backend (font.cpp on Linux, win32/font.cpp on Windows)
// gives the text fitting that both share (fontFit.cpp): measuring lines in a face
// and the face's narrower stand-in.

#include <GL/gl.h>

#include <string>
#include <vector>

// How wide the widest of `lines` inks with the font createBitmapFont makes for
// `face` at a character height of `height` pixels and `weight` (not italic, not
// underlined). 0 when the face cannot be made: such a font draws nothing, so any
// line fits.
int widestLineInk(const char* face, int height, int weight, const std::vector<std::string>& lines);

// The narrower face that fitting tries for `face` before it makes the text
// smaller; null when there is none.
const char* narrowerFace(const char* face);

// Compiles the 256 display lists from `base` on as empty lists: the font of a face
// that cannot be made draws nothing.
void compileEmptyLists(GLuint base);
