#pragma once
// What is drawn over the picture in window space: the title in the middle of
// the film, the credits at its end and the darkening vignette over the whole
// window, bars included.

#include <GL/gl.h>

#include "demo/scene.h"
#include "gl/oglsl_head.h"
#include "render/renderTarget.h"

class OverlayScene : public Scene {
public:
    const char* name() const override { return "overlay"; }
    // start: the title and credit fonts, sized for the window (the viewport)
    // so that every line fits. programs: the overlay program. timeline: the
    // vignette and the start values.
    void loadStage(int stage) override;
    // The title's and the credits' fades.
    void advance(const FrameClock& clock) override;
    // Title, credits and vignette; the viewport must cover the whole window.
    void draw(const FrameView& view) override;
    // The vignette's texture for a window of window[2] x window[3] pixels
    // (made when missing or of another size; keeps the framebuffer, the
    // viewport and the blending on).
    GLuint windowVignetteTexture(const GLint window[4]);

    GLuint titleFontBase = 0;      // first of 256 display lists of the title font
    GLuint creditsFontBase = 0;    // the same face, fitted to the credits
    float titleAlpha = 0.0f;       // opacity of the title
    float creditsAlpha = 0.0f;     // opacity of the credits
    float creditsTime = 0.0f;      // time since the credits began (timeline units)
    GLuint vignetteTexture = 0;    // 1024 x 1024 darkening overlay
    ShaderProgram overlayProgram;  // draws a texture over the whole window
    // The vignette as the window's pixels sample it, texel for pixel: made
    // from the big texture for the window's size, and again when it changes.
    RenderTarget windowVignette;
};
