#pragma once
// The program's entry: Preferences dialog, the one Demo, the window with its context
// and the loading font, then the 5 ms message loop until Escape, the window closing or
// the end of the film.

// Returns the process's exit code: 0 after Cancel, a refused display mode, Escape,
// closing the window or the end of the film; 1 when there is no display or no GL
// context (one line on stderr says which).
int orvaluneMain();
