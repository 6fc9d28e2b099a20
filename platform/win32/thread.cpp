/*
 * The calling thread is raised to the highest level of its priority class.
 */
#include "platform/thread.h"

#include <windows.h>

void raiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }
