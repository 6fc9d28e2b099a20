#pragma once
// The program's one window with its OpenGL context, and the message loop that drives
// it. There is exactly one window per process, so this is a plain set of functions
// over one hidden window record.

#include <cstdint>
#include <functional>

enum class WindowStatus {
    Ready,               // window shown, context current, GL entry points loadable
    DisplayModeRefused,  // full screen at the asked size is not offered; no window made
    Failed,              // no window or no GL context; windowError() says why
};

// Opens the window: `width` × `height` is the outer size of a window without title
// text, or the display mode switched to in full screen (which also hides the cursor).
// The context is a double-buffered RGBA8 / depth 24 / stencil 8 compatibility
// context, made current; GL entry points are then found through getProcAddress.
WindowStatus createMainWindow(int width, int height, bool fullScreen);

// Why createMainWindow failed (empty when it did not).
const char* windowError();

// True once createMainWindow has made the context current and until the window is
// destroyed.
bool hasGlContext();

void swapBuffers();

// Runs the message loop: `tick` is called about every `periodMilliseconds` ms while
// the window's events are handled between calls. The period runs from one tick's
// due time to the next, as a window timer's does: a tick that takes longer than the
// period is followed at once by the next (one, not one for every period it missed).
// Ends when `tick` returns false, on Escape, or when the window is closed. Other keys
// do nothing.
enum class LoopEnd { TickFinished, EscapePressed, WindowClosed };
LoopEnd runMessageLoop(int periodMilliseconds, const std::function<bool()>& tick);

// When the tick after one that was due at `due` is due, the clock reading `now`
// (milliseconds, wrapping at 2^32) once that tick has run: a period after `due`,
// or `now` if that has passed already.
std::uint32_t nextTickDue(std::uint32_t due, std::uint32_t now, int periodMilliseconds);

// Releases the context and the window and gives the display its mode back.
void destroyMainWindow();
