/*
 * The program's window through SDL, on the first display. createMainWindow starts SDL's video
 * subsystem, checks any full-screen mode, creates a hidden OpenGL window, makes its context
 * current and hands SDL's loader to the GL function lookup before showing it. All state sits in
 * the one MainWindow; every failure path runs destroyMainWindow, which undoes only what that state
 * records, so it may run at any stage and more than once. runMessageLoop then alternates between
 * draining events and calling the tick each period.
 */
#include "platform/window.h"

#include <SDL.h>

#include <string>

#include "platform/glproc.h"

namespace {

struct MainWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool videoStarted = false;
    std::string error;
};

MainWindow mainWindow;

void* sdlProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

WindowStatus fail(const char* what) {
    // The reason is read before the teardown, whose own SDL calls could replace it.
    mainWindow.error = std::string(what) + ": " + SDL_GetError();
    destroyMainWindow();
    return WindowStatus::Failed;
}

// Full screen must run at exactly the asked resolution; a display that does not offer
// it refuses the switch, as a driver would.
bool displayOffersMode(int width, int height) {
    // A failed query gives a negative count, so no mode matches.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        // Width and height must match exactly, with 24 or more bits per pixel; any refresh rate
        // will do.
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height &&
            SDL_BITSPERPIXEL(mode.format) >= 24) {
            return true;
        }
    }
    return false;
}

void setContextAttributes() {
    // Attributes apply to the next context created, so they are set before the window; the
    // compatibility profile keeps the OpenGL 1.x calls available.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The asked size is the window's outer size: take the frame's share off the inside.
void fitOuterSize(int width, int height) {
    int top = 0, left = 0, bottom = 0, right = 0;
    // A failed query leaves the window at the size it was created with.
    if (SDL_GetWindowBordersSize(mainWindow.window, &top, &left, &bottom, &right) != 0) return;
    if (top + bottom + left + right == 0) return;
    // A 1024x768 request with a 30-pixel caption, a 1-pixel bottom edge and 1-pixel sides leaves
    // an inside of 1022x737.
    SDL_SetWindowSize(mainWindow.window, width - left - right, height - top - bottom);
}

}  // namespace

WindowStatus createMainWindow(int width, int height, bool fullScreen) {
    mainWindow.error.clear();
    // A subsystem start, paired with one SDL_QuitSubSystem in destroyMainWindow through
    // videoStarted.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no video");
    mainWindow.videoStarted = true;

    // Checked before any window exists, so a refused mode never shows anything.
    if (fullScreen && !displayOffersMode(width, height)) {
        destroyMainWindow();
        return WindowStatus::DisplayModeRefused;
    }

    setContextAttributes();
    // Hidden until the context exists and, in full screen, the mode is set.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (fullScreen) flags |= SDL_WINDOW_FULLSCREEN;
    mainWindow.window = SDL_CreateWindow("", fullScreen ? 0 : SDL_WINDOWPOS_UNDEFINED, 0, width, height, flags);
    if (!mainWindow.window) return fail("cannot create the window");

    if (fullScreen) {
        // The zero format and refresh rate are left for SDL to fill in.
        SDL_DisplayMode mode = {};
        mode.w = width;
        mode.h = height;
        if (SDL_SetWindowDisplayMode(mainWindow.window, &mode) != 0) {
            destroyMainWindow();
            return WindowStatus::DisplayModeRefused;
        }
        SDL_ShowCursor(SDL_DISABLE);
    }

    mainWindow.context = SDL_GL_CreateContext(mainWindow.window);
    if (!mainWindow.context) return fail("no OpenGL context");
    if (SDL_GL_MakeCurrent(mainWindow.window, mainWindow.context) != 0) return fail("no OpenGL context");
    setProcAddressLoader(sdlProcAddress);

    SDL_ShowWindow(mainWindow.window);
    // Fitted after showing, once the window has its frame.
    if (!fullScreen) fitOuterSize(width, height);
    return WindowStatus::Ready;
}

const char* windowError() { return mainWindow.error.c_str(); }

bool hasGlContext() { return mainWindow.context != nullptr; }

void swapBuffers() {
    if (mainWindow.window) SDL_GL_SwapWindow(mainWindow.window);
}

namespace {

// Events that do not end the loop, other keys included, are dropped by the caller.
bool endsLoop(const SDL_Event& event, LoopEnd* reason) {
    if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        *reason = LoopEnd::WindowClosed;
        return true;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) {
        *reason = LoopEnd::EscapePressed;
        return true;
    }
    return false;
}

}  // namespace

LoopEnd runMessageLoop(int periodMilliseconds, const std::function<bool()>& tick) {
    LoopEnd reason = LoopEnd::TickFinished;
    // The first tick comes one period after the loop starts.
    Uint32 nextTick = SDL_GetTicks() + static_cast<Uint32>(periodMilliseconds);
    for (;;) {
        // Everything that is queued goes first, so an Escape pressed during a long
        // tick ends the loop before the next tick starts.
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (endsLoop(event, &reason)) return reason;
        }
        const Uint32 now = SDL_GetTicks();
        // The comparison uses the difference, so it holds across the 32-bit tick count's wrap.
        if (SDL_TICKS_PASSED(now, nextTick)) {
            if (!tick()) return LoopEnd::TickFinished;
            // Counted from the tick's end: with a 20 ms period, due at 100 and the tick ending at
            // 135, the next is due at 135 rather than 120, so a slow tick brings no burst of
            // catch-up ticks; ending at 110 gives 120.
            nextTick = nextTickDue(nextTick, SDL_GetTicks(), periodMilliseconds);
            continue;
        }
        // Sleeps until the next tick is due or an event comes; the timeout is positive because the
        // due time has not passed.
        if (SDL_WaitEventTimeout(&event, static_cast<int>(nextTick - now)) && endsLoop(event, &reason)) {
            return reason;
        }
    }
}

void destroyMainWindow() {
    // The context is released before the window it was made current on.
    if (mainWindow.context) {
        SDL_GL_MakeCurrent(mainWindow.window, nullptr);
        SDL_GL_DeleteContext(mainWindow.context);
        mainWindow.context = nullptr;
    }
    if (mainWindow.window) {
        SDL_DestroyWindow(mainWindow.window);
        mainWindow.window = nullptr;
    }
    if (mainWindow.videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);  // also gives the display its own mode back
        mainWindow.videoStarted = false;
    }
}
