#pragma once
// A GL context without a window: EGL on Mesa's surfaceless platform, a
// compatibility-profile context with RGBA8 colour, 24-bit depth and 8-bit
// stencil, and a pbuffer of the asked size as framebuffer 0 (the picture).
// Used by the headless recorder and by the tests.

#include <string>

class HeadlessContext {
public:
    HeadlessContext() = default;
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    // Creates the context and its width x height pbuffer, makes them current
    // and registers eglGetProcAddress with getProcAddress. Returns false with
    // a readable reason in error() when no context can be made.
    bool create(int width, int height);
    // Releases the context (unregistering the lookup when it was current).
    // Other contexts of the process are not affected. Safe to call twice.
    void destroy();
    // Makes this context current again (after another one was).
    bool makeCurrent();

    // Finishes the frame. A pbuffer has nothing to present, so this only
    // waits until the picture is complete and can be read back.
    void swapBuffers();

    bool isValid() const { return context_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& error() const { return error_; }
    // GL_RENDERER of the context, for diagnostics.
    std::string renderer() const;

private:
    bool fail(const std::string& reason);

    void* display_ = nullptr;  // EGLDisplay
    void* surface_ = nullptr;  // EGLSurface
    void* context_ = nullptr;  // EGLContext
    int width_ = 0;
    int height_ = 0;
    std::string error_;
};
