/*
 * Makes the whole process DPI-aware through the system's SetProcessDPIAware call.
 */
#include "platform/win32/dpi.h"

#include <windows.h>

void makeProcessDpiAware() { SetProcessDPIAware(); }
