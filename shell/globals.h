#pragma once
// The shell's state. There is exactly one window and one context per process, so it
// lives in plain globals, as the rest of the program expects.

#include <GL/gl.h>

extern int screenWidth;           // horizontal resolution; window width; full viewport width
extern int screenHeight;          // vertical resolution; window height
extern unsigned char fullScreen;  // full-screen display requested
extern GLuint loadingFontBase;    // first of the 256 display lists of the loading-screen font
