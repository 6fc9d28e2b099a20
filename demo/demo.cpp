#include "demo/demo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/song/embeddedSong.h"
#include "demo/cameraKeys.h"
#include "demo/story.h"
#include "demo/landscapeScene.h"
#include "demo/vignette.h"
#include "gl/extensions.h"
#include "landscape/terrain.h"
#include "math/frustum.h"
#include "math/spline.h"
#include "platform/font.h"
#include "render/mesh.h"
#include "synth/player.h"

const float Demo::segmentDurations[Demo::segmentCount] = {23.9f, 1.9f, 1.0f, 3.9f, 1.1f,
                                                          0.8f,  0.9f, 1.2f, 9.0f, 14.0f};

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

// The point a view matrix maps to the origin: -R^T * translation.
Vector3 eyeOfView(const Matrix4& view) {
    const Vector3 t(view[12], view[13], view[14]);
    return Vector3(-(view[0] * t.x + view[1] * t.y + view[2] * t.z),
                   -(view[4] * t.x + view[5] * t.y + view[6] * t.z),
                   -(view[8] * t.x + view[9] * t.y + view[10] * t.z));
}

}  // namespace

Demo::Demo() = default;

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

int Demo::loadStage(int renderWidthIn, int renderHeightIn, int stage) {
    switch (stage) {
        case 0: loadStage0(renderWidthIn, renderHeightIn); return 1;
        case 1: loadStage1(); return 1;
        case 2: loadStage2(); return 1;
        case 3: loadStage3(); return 1;
        case 4: loadStage4(); return 1;
        case 5: loadStage5(); return 1;
        case 6: loadStage6(); return 1;
        case 7: loadStage7(); return 1;
        case 8: loadStage8(); return 1;
        case 9: loadStage9(); return 1;
        case 10: loadStage10(); return 1;
        case 11: loadStage11(); return 1;
        case 12: loadStage12(); return 1;
        case 13: loadStage13(); return 1;
        default: return 0;
    }
}

// GL entry points, the title font, the camera paths, the first view, the
// projection and the sun.
void Demo::loadStage0(int renderWidthIn, int renderHeightIn) {
    // 1. Harmless when nothing plays yet.
    synth::stopSong();
    synth::closeSoundOutput();

    // 2. Without its entry points the driver cannot run the film at all.
    if (!loadGlExtensions()) {
        std::fprintf(stderr, "orvalune: the OpenGL driver lacks entry points the demo needs\n");
        std::exit(1);
    }

    // 3. Sized for the window (the viewport), each block so that its lines fit.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    createFittedFont(&titleFontBase, overlayBlock(titleLines, 2), viewport[2], viewport[3]);
    createFittedFont(&creditsFontBase, overlayBlock(creditLines, 3), viewport[2], viewport[3]);

    // 4.
    loadCameraPaths();

    // 5.
    if (cameraKeyCount(0) > 0) {
        const float* key = cameraPaths[0].data();
        viewMatrix = viewTowards(Vector3(key[0], key[1], key[2]), Vector3(key[3], key[4], key[5]),
                                 Vector3(0.0f, 0.0f, 1.0f));
    }

    // 6.
    renderWidth = renderWidthIn;
    renderHeight = renderHeightIn;
    projectionMatrix = perspectiveMatrix(60.0f, static_cast<float>(renderWidth) / static_cast<float>(renderHeight),
                                         1.0f, 10000000.0f);

    // 7.
    sunAngle = 1.5f;
    sunPosition = sunPositionForAngle(sunAngle);
}

bool Demo::loadCameraPaths() {
    CameraKeyTable keys;
    std::string error;
    if (!parseCameraKeys(embeddedCameraKeyText(), embeddedCameraKeySize(), keys, error)) {
        std::printf("camera key table: %s\n", error.c_str());
        return false;
    }
    // Within a segment the keys sit one unit apart, so a path needs at least
    // one key more than its segment lasts; otherwise the spline would run out.
    for (int i = 0; i < segmentCount; ++i) {
        if (keys.keyCount(i) - 1 < segmentDurations[i]) {
            std::printf("camera key table: path %d has %d keys, too few for its segment\n", i, keys.keyCount(i));
            return false;
        }
    }
    for (int i = 0; i < segmentCount; ++i) cameraPaths[i] = keys.paths[i];
    return true;
}

// The pylon meshes, skeleton and bounding sphere.
void Demo::loadStage1() { loadPylonModel(*this); }

// The two landscapes.
void Demo::loadStage2() { loadLandscapes(*this); }

// Pylon line, cable mounts, ground textures, cloud layer, noise volume.
void Demo::loadStage3() { loadPylonLineAndGround(*this); }

// Random float texture, sky sphere and its two domes.
void Demo::loadStage4() { loadSkyDome(*this); }

// Shader programs.
void Demo::loadStage5() {
    buildLandscapePrograms(*this);
    overlayProgram.buildNamed("overlay");
    buildStoryPrograms(*this);
}

// The ropes ("init ropesim").
void Demo::loadStage6() { loadRopes(*this); }

// Lightning ("init lightning").
void Demo::loadStage7() { loadLightning(*this); }

// Shadow maps ("init shadowmaps").
void Demo::loadStage8() {}

// Ocean ("init ocean").
void Demo::loadStage9() {}

// Town ("init town").
void Demo::loadStage10() {}

// Forest ("init forest").
void Demo::loadStage11() {}

// Birds ("init birds").
void Demo::loadStage12() {}

// Cable-snap table, vignette, timeline start values, music.
void Demo::loadStage13() {
    // 1.
    terrainCloudShade = 0.0f;

    // 2. The cable-snap table.
    makeCableSnapTable(*this);

    // 3.
    vignetteTexture = makeVignetteTexture();

    // 4. Timeline start values.
    segment = 0;
    segmentStart = 0.0f;
    ropesVisible = 1;
    cloudTime = 0.0f;
    townVisible = 1;
    oceanVisible = 0;
    otherPylonsVisible = 1;
    brokenSpanOnly = 0;
    townDaylight = 1;
    creditsAlpha = 0.0f;
    creditsTime = 0.0f;
    pylonShadows = 0;
    cloudShadows = 0;
    shadowPassEveryFrame = 0;
    skyColour1 = Vector4(0.9f, 0.7f, 0.5f, 1.0f);
    skyColour2 = Vector4(0.5f, 0.7f, 1.0f, 1.0f);
    skyBlend = 1.0f;

    // 5. The music starts with the last stage, so sound and picture begin
    // together. A damaged song is reported by the player; the film plays on.
    if (liveSound && synth::playSong(embeddedSong(), embeddedSongSize())) synth::restartSong();
}

// ---------------------------------------------------------------------------
// Timeline
// ---------------------------------------------------------------------------

int Demo::update(float t) {
    // 1. Frame time.
    time = t;
    const float dt = timeline.started ? t - timeline.previousTime : 0.0f;
    timeline.started = true;
    timeline.previousTime = t;
    cloudTime += dt;

    // 2. Timeline time and the time within the segment.
    const float T = 0.25f * t;
    float local = T - segmentStart;

    // 3. At most one segment boundary per call. A call after the end stays at
    // the end instead of reading a segment that does not exist.
    if (segment >= segmentCount) return 1;
    if (local >= segmentDurations[segment]) {
        segmentStart += segmentDurations[segment];
        local -= segmentDurations[segment];
        segment += 1;
    }

    // 4. The end.
    if (segment >= segmentCount) return 1;

    // 5. Camera.
    placeCamera(local);

    // 6.
    if (T >= 4.0f) forestVisible = 0;
    if (T >= 15.0f) shadowMapsEnabled = 0;

    // 7.
    cameraPosition = eyeOfView(viewMatrix);

    // 8. Final scene: the second landscape by the sea, only the walking pylon
    // and the cables broken off it.
    if (T >= 43.7f) {
        currentTerrain = &terrains[1];
        townVisible = 0;
        oceanVisible = 1;
        shadowMapsEnabled = 1;
        otherPylonsVisible = 0;
        releaseCablesOnce(*this);
        brokenSpanOnly = 1;
    }

    // 9 (and the light, sky and sun of 12 and 13).
    advanceSky(*this, T, dt);

    // 10, 11.
    updateTitleAndCredits(T);

    // 13.
    if (T > 55.5f) shadowMapsEnabled = 0;
    // 14. Lightning.
    updateLightning(*this, t, T);
    // 15. Bird flight: joins with the birds.
    // 16. Town animation: joins with the town.
    // 17. Cable snapping.
    snapCables(*this, T);
    // 18. The ocean plane follows the camera: joins with the ocean.
    // 19. Cable simulation step.
    stepRopes(*this, dt);
    // 20. Birds on their ropes: joins with the birds.
    // 21. Pylon animation, rope anchors and rope settling.
    animatePylon(*this, t, T, dt);
    // 22. First shadow render: joins with the shadows.

    // 23.
    return 0;
}

// Eye and target from the segment's camera path; keys lie one unit apart.
void Demo::placeCamera(float local) {
    const int count = cameraKeyCount(segment);
    if (count == 0) return;
    const float* keys = cameraPaths[segment].data();
    float v[6];
    for (int c = 0; c < 6; ++c) v[c] = evaluateSpline(keys + c, 6, count, local);
    viewMatrix = viewTowards(Vector3(v[0], v[1], v[2]), Vector3(v[3], v[4], v[5]), Vector3(0.0f, 0.0f, 1.0f));
}

// The title fades in over 0.2 units from T = 12.2 and out from 13.5; the town
// switches to night lighting at 13.5. The credits fade in from 54.5.
void Demo::updateTitleAndCredits(float T) {
    titleAlpha = 0.0f;
    if (T > 13.5f) townDaylight = 0;
    if (T > 12.2f) titleAlpha = std::min((T - 12.2f) * 5.0f, 1.0f);
    if (T > 13.5f) titleAlpha = std::max(1.0f - (T - 13.5f) * 5.0f, 0.0f);

    if (T > 54.5f) {
        creditsAlpha = std::min((T - 54.5f) * 7.0f, 1.0f);
        creditsTime = T - 54.5f;
    }
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

void Demo::render() {
    // 1. The viewport is the whole window (see demo.h).
    GLint window[4];
    glGetIntegerv(GL_VIEWPORT, window);

    // 2. Ocean reflection pass: joins with the ocean.
    // 3. Per-frame shadow maps: join with the shadows.

    // 4. The letterbox band: full width, 0.75 of the height, centred.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glViewport(0, static_cast<GLint>(static_cast<float>(window[3]) * 0.125f), renderWidth, renderHeight);

    // 5.
    drawScene();

    // 6.
    glViewport(window[0], window[1], window[2], window[3]);

    // 7-11.
    drawOverlay();
}

void Demo::drawScene() {
    // 1. The shadow bias matrix joins with the shadows.
    const Frustum frustum(identityMatrix4, viewMatrix, projectionMatrix);

    // 2. The clear ignores the viewport, so the bars turn black here too.
    glClearStencil(0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // 3.
    drawTerrainPass(*this);

    // 4.
    drawPylonPass(*this, frustum);
    // 5-7. Shadows on the landscape.
    // 8.
    drawSkyPass(*this);
    // 9-10. Cables.
    drawCables(*this);
    // 11-12. Lightning.
    drawLightning(*this);
    // 13. Ocean surface.
    // 14. Town.
    // 15-16. Forest.
    // 17. Birds.
}

// Title, credits and vignette in window space, over the whole window.
void Demo::drawOverlay() {
    // 7.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_TEXTURE_3D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_3D, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();

    // 8, 9. Both blocks every frame; at alpha 0 they leave no trace.
    drawOverlayLines(titleFontBase, titleAlpha, titleLines, 2);
    drawOverlayLines(creditsFontBase, creditsAlpha, creditLines, 3);

    // 10. The vignette is black, so it only darkens.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    overlayProgram.bind();
    overlayProgram.bindTexture("t", GL_TEXTURE_2D, vignetteTexture);
    drawFullScreenQuad();
    overlayProgram.unbind();

    // 11.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}
