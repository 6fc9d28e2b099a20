#pragma once
// Thread scheduling the program asks of the system.

// Raises the calling thread above normal priority where the system allows it (the
// sound output's render thread must never let the device run dry); otherwise the
// thread keeps its priority.
void raiseThreadPriority();
