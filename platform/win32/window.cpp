// The program's window on Windows: class "A", no title text, a WGL context on the
// window's DC, and a message loop driven by a window timer.
#include "platform/window.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>
#include <string>

#include "platform/glproc.h"
#include "platform/win32/dpi.h"

namespace {

constexpr char kClassName[] = "A";
constexpr UINT_PTR kTimerId = 28938;

struct MainWindow {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HDC deviceContext = nullptr;
    HGLRC renderingContext = nullptr;
    bool classRegistered = false;
    bool displayModeChanged = false;
    std::string error;

    // While runMessageLoop runs: the caller's tick and why the loop ends.
    const std::function<bool()>* tick = nullptr;
    bool loopEnding = false;
    LoopEnd loopEnd = LoopEnd::TickFinished;
};

MainWindow mainWindow;

// wglGetProcAddress knows only what lies beyond OpenGL 1.1 (and some drivers answer
// small numbers instead of null for names they do not know); the 1.1 functions are
// exports of opengl32.dll itself.
void* wglProcAddress(const char* name) {
    PROC address = wglGetProcAddress(name);
    const auto value = reinterpret_cast<std::intptr_t>(address);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) {
        static const HMODULE openGl = GetModuleHandleA("opengl32.dll");
        address = openGl ? GetProcAddress(openGl, name) : nullptr;
    }
    return reinterpret_cast<void*>(address);
}

std::string systemErrorText(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// Creates the context on the window's DC and makes it current. On failure leaves
// the reason in mainWindow.error and the context null.
void createGlContext(HWND window) {
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 24;
    wanted.cAlphaBits = 8;
    wanted.cDepthBits = 24;
    wanted.cStencilBits = 8;
    wanted.iLayerType = PFD_MAIN_PLANE;

    mainWindow.deviceContext = GetDC(window);
    if (!mainWindow.deviceContext) {
        mainWindow.error = systemErrorText("no device context for the window");
        return;
    }
    const int format = ChoosePixelFormat(mainWindow.deviceContext, &wanted);
    PIXELFORMATDESCRIPTOR chosen = {};
    if (format == 0 || !DescribePixelFormat(mainWindow.deviceContext, format, sizeof chosen, &chosen)) {
        mainWindow.error = systemErrorText("no OpenGL pixel format");
        return;
    }
    // The renderer relies on the stencil (it picks the shadow map per pixel) and on
    // 24 bits of depth; a format without them would draw a wrong picture.
    if (!(chosen.dwFlags & PFD_DOUBLEBUFFER) || chosen.cStencilBits < 8 || chosen.cDepthBits < 24) {
        mainWindow.error = "no double-buffered OpenGL pixel format with 24-bit depth and 8-bit stencil";
        return;
    }
    if (!SetPixelFormat(mainWindow.deviceContext, format, &chosen)) {
        mainWindow.error = systemErrorText("cannot set the OpenGL pixel format");
        return;
    }
    HGLRC context = wglCreateContext(mainWindow.deviceContext);
    if (!context) {
        mainWindow.error = systemErrorText("no OpenGL context");
        return;
    }
    if (!wglMakeCurrent(mainWindow.deviceContext, context)) {
        wglDeleteContext(context);
        mainWindow.error = systemErrorText("cannot make the OpenGL context current");
        return;
    }
    mainWindow.renderingContext = context;
    setProcAddressLoader(wglProcAddress);
}

void destroyGlContext() {
    if (mainWindow.renderingContext) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(mainWindow.renderingContext);
        mainWindow.renderingContext = nullptr;
        setProcAddressLoader(nullptr);
    }
    if (mainWindow.deviceContext) {
        ReleaseDC(mainWindow.window, mainWindow.deviceContext);
        mainWindow.deviceContext = nullptr;
    }
}

// Ends the message loop (once): no further ticks, then the loop returns `reason`.
void endLoop(LoopEnd reason) {
    if (!mainWindow.tick || mainWindow.loopEnding) return;
    mainWindow.loopEnding = true;
    mainWindow.loopEnd = reason;
    if (mainWindow.window) KillTimer(mainWindow.window, kTimerId);
    PostQuitMessage(0);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Sent while CreateWindowExA still runs: the context exists before the
            // window is shown.
            mainWindow.window = window;
            createGlContext(window);
            return 0;
        case WM_CHAR:
            // Escape is the only key; every other character is swallowed.
            if ((wParam & 0xFF) == 27) endLoop(LoopEnd::EscapePressed);
            return 0;
        case WM_DESTROY:
            // The window's DC goes with it, so the context is released now.
            endLoop(LoopEnd::WindowClosed);
            destroyGlContext();
            mainWindow.window = nullptr;
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CALLBACK timerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (!mainWindow.tick || mainWindow.loopEnding) return;
    if (!(*mainWindow.tick)()) endLoop(LoopEnd::TickFinished);
}

bool registerWindowClass() {
    if (mainWindow.classRegistered) return true;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = mainWindow.instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    mainWindow.classRegistered = RegisterClassExA(&windowClass) != 0;
    return mainWindow.classRegistered;
}

WindowStatus fail(const std::string& reason) {
    mainWindow.error = reason;
    destroyMainWindow();
    return WindowStatus::Failed;
}

}  // namespace

WindowStatus createMainWindow(int width, int height, bool fullScreen) {
    mainWindow.error.clear();
    makeProcessDpiAware();
    mainWindow.instance = GetModuleHandleA(nullptr);
    if (!registerWindowClass()) return fail(systemErrorText("cannot register the window class"));

    if (fullScreen) {
        // Exactly the asked size at 32 bits per pixel, any refresh rate; a temporary
        // mode that the system gives back when the process ends.
        DEVMODEA mode = {};
        mode.dmSize = sizeof mode;
        mode.dmBitsPerPel = 32;
        mode.dmPelsWidth = static_cast<DWORD>(width);
        mode.dmPelsHeight = static_cast<DWORD>(height);
        mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            destroyMainWindow();
            return WindowStatus::DisplayModeRefused;
        }
        mainWindow.displayModeChanged = true;
        ShowCursor(FALSE);
    }

    // The size is the window's outer size; in a window the caption takes its share.
    const HWND window =
        CreateWindowExA(fullScreen ? WS_EX_APPWINDOW : 0, kClassName, nullptr, fullScreen ? WS_POPUP : WS_CAPTION,
                        CW_USEDEFAULT, 0, width, height, nullptr, nullptr, mainWindow.instance, nullptr);
    if (!window) {
        return fail(mainWindow.error.empty() ? systemErrorText("cannot create the window") : mainWindow.error);
    }
    mainWindow.window = window;
    if (!mainWindow.renderingContext) return fail(mainWindow.error);

    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    return WindowStatus::Ready;
}

const char* windowError() { return mainWindow.error.c_str(); }

bool hasGlContext() { return mainWindow.renderingContext != nullptr; }

void swapBuffers() {
    if (mainWindow.deviceContext) SwapBuffers(mainWindow.deviceContext);
}

LoopEnd runMessageLoop(int periodMilliseconds, const std::function<bool()>& tick) {
    if (!mainWindow.window) return LoopEnd::WindowClosed;
    mainWindow.tick = &tick;
    mainWindow.loopEnding = false;
    mainWindow.loopEnd = LoopEnd::TickFinished;
    // The timer's messages come only when no other message waits, so a key pressed
    // during a long tick is handled before the next tick starts. The system rounds
    // the period up to its timer resolution (10 ms or more).
    SetTimer(mainWindow.window, kTimerId, static_cast<UINT>(periodMilliseconds), timerProc);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    mainWindow.tick = nullptr;
    return mainWindow.loopEnd;
}

void destroyMainWindow() {
    if (mainWindow.window) {
        // WM_DESTROY releases the context and the DC.
        DestroyWindow(mainWindow.window);
        mainWindow.window = nullptr;
    }
    destroyGlContext();
    if (mainWindow.displayModeChanged) {
        ChangeDisplaySettingsA(nullptr, 0);
        ShowCursor(TRUE);
        mainWindow.displayModeChanged = false;
    }
}
