#include "demo/overlayScene.h"

#include <algorithm>
#include <cstring>

#include "demo/cueSheet.h"
#include "demo/vignette.h"
#include "gl/extensions.h"
#include "gl/passState.h"
#include "platform/font.h"
#include "render/mesh.h"

namespace {

// Title and credits, drawn in window space (normalised device coordinates).
struct OverlayLine {
    float x, y;
    const char* text;
};
const OverlayLine titleLines[] = {
    {0.1f, -0.1f, "Orvalune"},
    {0.1f, -0.19375f, "Velmorantic"},
};
const OverlayLine creditLines[] = {
    {0.1f, -0.1f, "idea & design ......... rumo^orv"},
    {0.1f, -0.19375f, "music ....................... ps^orv"},
    {0.1f, -0.2875f, "code & gfx ............... mt^orv"},
};
const float textRed = 0.7f;

// Draws a string of bytes at the current raster position with a bitmap font
// of 256 display lists starting at listBase.
void drawBitmapText(GLuint listBase, const char* text) {
    glPushAttrib(GL_LIST_BIT);
    glListBase(listBase);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}

// The lines of one block as the title font is fitted to them: "Impact", 30 pixels
// high in a 768-pixel-high window, bold.
TextBlock overlayBlock(const OverlayLine* lines, int count) {
    TextBlock block{"Impact", 30, 700, lines[0].x, {}};
    for (int i = 0; i < count; ++i) block.lines.push_back(lines[i].text);
    return block;
}

void drawOverlayLines(GLuint fontBase, float alpha, const OverlayLine* lines, int count) {
    glColor4f(textRed, 0.0f, 0.0f, alpha);
    for (int i = 0; i < count; ++i) {
        glRasterPos2f(lines[i].x, lines[i].y);
        drawBitmapText(fontBase, lines[i].text);
    }
}

// The title fades over 0.2 units, the credits over 1/7.
constexpr float kTitleFadeRate = 5.0f;
constexpr float kCreditsFadeRate = 7.0f;

}  // namespace

void OverlayScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    switch (stage) {
        case LoadStage::start: {
            GLint viewport[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_VIEWPORT, viewport);
            createFittedFont(&titleFontBase, overlayBlock(titleLines, 2), viewport[2], viewport[3]);
            createFittedFont(&creditsFontBase, overlayBlock(creditLines, 3), viewport[2], viewport[3]);
            break;
        }
        case LoadStage::programs:
            overlayProgram.buildNamed("overlay");
            break;
        case LoadStage::timeline:
            vignetteTexture = makeVignetteTexture();
            creditsAlpha = 0.0f;
            creditsTime = 0.0f;
            break;
        default:
            break;
    }
}

void OverlayScene::advance(const FrameClock& clock) {
    const float T = clock.T;
    const float titleIn = cueTime(Cue::titleIn);
    const float titleOut = cueTime(Cue::titleOut);
    titleAlpha = 0.0f;
    if (T > titleIn) titleAlpha = std::min((T - titleIn) * kTitleFadeRate, 1.0f);
    if (T > titleOut) titleAlpha = std::max(1.0f - (T - titleOut) * kTitleFadeRate, 0.0f);

    const float creditsIn = cueTime(Cue::creditsIn);
    if (T > creditsIn) {
        creditsAlpha = std::min((T - creditsIn) * kCreditsFadeRate, 1.0f);
        creditsTime = T - creditsIn;
    }
}

GLuint OverlayScene::windowVignetteTexture(const GLint window[4]) {
    if (windowVignette.framebuffer && windowVignette.width == window[2] && windowVignette.height == window[3]) {
        return windowVignette.colorTexture;
    }
    // The big texture drawn once over a target of the window's size, as it
    // is drawn over the window but without blending: every texel holds the
    // alpha its pixel would be darkened by. Drawn over the window afterwards
    // texel for pixel (nearest, the quad's coordinates on texel centres), it
    // darkens each pixel by the same 8-bit alpha.
    GLint picture = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &picture);
    windowVignette.release();
    windowVignette.create(window[2], window[3], GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    windowVignette.beginRender();
    // Whole, even when the caller draws through a scissor (the warm-up).
    glPushAttrib(GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    overlayProgram.bind();
    overlayProgram.bindTexture("t", GL_TEXTURE_2D, vignetteTexture);
    drawFullScreenQuad();
    overlayProgram.unbind();
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
    windowVignette.endRender();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(picture));
    glViewport(window[0], window[1], window[2], window[3]);
    glEnable(GL_BLEND);
    return windowVignette.colorTexture;
}

void OverlayScene::draw(const FrameView&) {
    ScopedPass pass(defaultPassState.withoutDepthTest().withBlend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), 1);
    // Text is placed by raster positions in normalised device coordinates.
    glEnable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_TEXTURE_3D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_3D, 0);
    loadMatrices(Matrix4(), Matrix4());

    // Both blocks every frame; at alpha 0 they leave no trace.
    drawOverlayLines(titleFontBase, titleAlpha, titleLines, 2);
    drawOverlayLines(creditsFontBase, creditsAlpha, creditLines, 3);

    // The vignette is black, so it only darkens: over the black bars above
    // and below the picture it changes nothing, and the scissor spares their
    // pixels (a quarter of the window) the texture lookup.
    GLint window[4];
    glGetIntegerv(GL_VIEWPORT, window);
    const GLuint vignette = windowVignetteTexture(window);
    glEnable(GL_SCISSOR_TEST);
    glScissor(window[0], window[1] + static_cast<GLint>(static_cast<float>(window[3]) * 0.125f), window[2],
              static_cast<GLint>(static_cast<float>(window[3]) * 0.75f));
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    overlayProgram.bind();
    overlayProgram.bindTexture("t", GL_TEXTURE_2D, vignette);
    drawFullScreenQuad();
    overlayProgram.unbind();
    glDisable(GL_SCISSOR_TEST);
}
