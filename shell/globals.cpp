/*
 * Defaults for the shell's globals; orvaluneMain offers them in the Preferences dialog and stores
 * what it accepts.
 */
#include "shell/globals.h"

int screenWidth = 1024;
int screenHeight = 768;
unsigned char fullScreen = 1;
// Zero until createLoadingFont fills it, which happens only once the window's context exists.
GLuint loadingFontBase = 0;
