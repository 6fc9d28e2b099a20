#pragma once
// Sizes the program asks for are pixels of the display: the window's outer size and
// the full-screen mode. A process the system does not know to be DPI-aware gets its
// windows scaled up on a high-DPI display, which would make a 1024x768 window larger
// than the screen mode of the same size.

// Declares the process DPI-aware (once; later calls do nothing).
void makeProcessDpiAware();
