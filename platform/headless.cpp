/*
 * Creates a windowless GL context through EGL on Mesa's surfaceless platform, drawing into a
 * pbuffer. create() goes through display, initialisation, API binding, config, surface and context
 * in that order. It stores each handle as soon as it exists, so that fail() can pass partly built
 * state to destroy(). Making the context current, in create() or makeCurrent(), also registers
 * eglLoader with the shared getProcAddress table, and destroy() unregisters it only when this
 * context was the current one.
 */
#include "platform/headless.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>

#include "platform/glproc.h"

namespace {

// Adapts eglGetProcAddress to the ProcAddressLoader signature that glproc expects.
void* eglLoader(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

// Prints the code as at least four hex digits, so 12301 becomes "EGL error 0x300D"; 32 bytes hold
// any 32-bit code.
std::string eglErrorText(EGLint code) {
    char text[32];
    std::snprintf(text, sizeof text, "EGL error 0x%04X", static_cast<unsigned>(code));
    return text;
}

// The platform-display entry point is an extension looked up at run time; when it is absent this
// returns EGL_NO_DISPLAY, just as a failed surfaceless display does.
EGLDisplay openSurfacelessDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

HeadlessContext::~HeadlessContext() { destroy(); }

// Releases every handle first and only then records the reason, so error() reads the reason while
// isValid() is false.
bool HeadlessContext::fail(const std::string& reason) {
    destroy();
    error_ = reason;
    return false;
}

bool HeadlessContext::create(int width, int height) {
    // Releases any earlier context, so calling create twice does not leak the first one.
    destroy();
    error_.clear();
    if (width <= 0 || height <= 0) return fail("headless GL: the picture size must be positive");

    EGLDisplay display = openSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        return fail(
            "headless GL: no EGL display on Mesa's surfaceless platform "
            "(is the Mesa EGL driver, libegl-mesa0, installed?)");
    }
    // Stored before eglInitialize so that the failure paths go through destroy with the display
    // known.
    display_ = display;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        return fail("headless GL: cannot initialise EGL (" + eglErrorText(eglGetError()) + ")");
    }
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("headless GL: EGL offers no desktop OpenGL");

    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_STENCIL_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // Asks for a single config; the call can succeed with zero matches, so configCount is checked
    // too.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1) {
        return fail("headless GL: no pbuffer configuration with RGBA8, depth 24 and stencil 8");
    }

    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        return fail("headless GL: cannot create a " + std::to_string(width) + "x" + std::to_string(height) +
                    " pbuffer (" + eglErrorText(eglGetError()) + ")");
    }
    surface_ = surface;

    // Ask for the compatibility profile explicitly; drivers without the
    // context-creation extension get a plain context, which is the same thing.
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                    EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibility);
    // A driver that rejects the profile attribute gets a second try with no attributes.
    if (context == EGL_NO_CONTEXT) context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        return fail("headless GL: cannot create an OpenGL context (" + eglErrorText(eglGetError()) + ")");
    }
    context_ = context;
    if (!eglMakeCurrent(display, surface, surface, context)) {
        return fail("headless GL: cannot make the context current (" + eglErrorText(eglGetError()) + ")");
    }
    width_ = width;
    height_ = height;
    // Registered only after eglMakeCurrent succeeds, so lookups always go to a current context.
    setProcAddressLoader(eglLoader);
    // Covers the whole pbuffer, width by height pixels.
    glViewport(0, 0, width, height);
    return true;
}

void HeadlessContext::destroy() {
    if (display_) {
        EGLDisplay display = static_cast<EGLDisplay>(display_);
        // The display is shared by every context of the process, so it is not
        // terminated here; only this context and its surface go.
        if (context_ && eglGetCurrentContext() == static_cast<EGLContext>(context_)) {
            // Only this context is released, and only while it is current, so another current
            // context keeps its binding and its registered loader.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            setProcAddressLoader(nullptr);
        }
        if (context_) eglDestroyContext(display, static_cast<EGLContext>(context_));
        if (surface_) eglDestroySurface(display, static_cast<EGLSurface>(surface_));
    }
    // Clearing every handle makes a second destroy a no-op.
    display_ = surface_ = context_ = nullptr;
    width_ = height_ = 0;
}

bool HeadlessContext::makeCurrent() {
    // False after destroy or a failed create, when there is no context to bind.
    if (!context_) return false;
    EGLDisplay display = static_cast<EGLDisplay>(display_);
    EGLSurface surface = static_cast<EGLSurface>(surface_);
    if (!eglMakeCurrent(display, surface, surface, static_cast<EGLContext>(context_))) return false;
    setProcAddressLoader(eglLoader);
    return true;
}

void HeadlessContext::swapBuffers() {
    if (!context_) return;
    // Blocks until all issued GL commands have finished, so the pbuffer can be read back.
    glFinish();
}

std::string HeadlessContext::renderer() const {
    if (!context_) return std::string();
    // glGetString answers for whichever context is current, so this presumes this one is current;
    // a null reply gives an empty string.
    const GLubyte* text = glGetString(GL_RENDERER);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}
