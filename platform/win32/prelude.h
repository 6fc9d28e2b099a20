#pragma once
// Included first in every C++ file of the Windows build (see the top CMakeLists.txt).
// GL/gl.h brings windows.h into every file that draws, and windows.h defines `near`
// and `far` as empty macros, a relic of 16-bit pointers, while the program names its
// clip planes so. They are taken back here; FAR and NEAR, which the system headers
// still use and which were defined through them, stay empty.
#include <windows.h>

#undef near
#undef far
#undef NEAR
#undef FAR
#define NEAR
#define FAR
