// The demo: one record holding all generated content and the per-frame state,
// with its three operations.
//
// How a host drives it (the shell's main loop, or orvalune-capture):
//   1. Construct the one Demo before any window or GL context exists; the
//      constructor makes no GL call.
//   2. Create the window and its GL context, make it current and set the
//      viewport to the whole window: glViewport(0, 0, windowWidth, windowHeight).
//      render() reads the window size back from that viewport every frame (for
//      the letterbox band and the window-space overlay), so the host never
//      passes it separately. Leave the viewport at the whole window between
//      frames.
//   3. Call loadStage(windowWidth, trunc(windowHeight * 0.75), stage) for
//      stage = 0, 1, 2, ... until it returns 0 (after stage 13). Stage 0 loads
//      the GL extension entry points; when the driver lacks one it prints one
//      line on stderr and ends the process with exit code 1.
//   4. Every frame: update(t) with t the seconds since the first running frame
//      (0 on that frame); when it returns nonzero the film is over and nothing
//      is drawn. Otherwise render(), then swap buffers.
//
// Everything the Demo builds lives until the process ends; nothing is released.
#pragma once

#include <GL/gl.h>

#include <vector>

#include "demo/lightningSchedule.h"
#include "demo/walkingPylon.h"
#include "gl/oglsl_head.h"
#include "landscape/skyDome.h"
#include "landscape/terrain.h"
#include "math/matrix.h"
#include "math/transformNode.h"
#include "math/vector.h"
#include "render/lightning.h"
#include "render/mesh.h"
#include "render/ropeSimulation.h"

// One corner of the cloud layer: 60 bytes, as the sky pass reads them.
struct CloudVertex {
    Vector3 position;
    Vector3 normal;
    Vector3 tangent;
    Vector3 bitangent;
    Vector3 texCoord;
};
static_assert(sizeof(CloudVertex) == 60, "cloud layer vertices are 60 bytes");

class Demo {
public:
    static constexpr int stageCount = 14;     // loading stages 0..13
    static constexpr int segmentCount = 10;   // timeline segments, one camera path each
    static constexpr float endTime = 57.7f;   // timeline units (T); t = 230.8 s

    // Timeline units per segment; segment i flies camera path i.
    static const float segmentDurations[segmentCount];

    Demo();
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    // Runs loading stage `stage` and returns 1; returns 0 and does nothing for
    // a stage above 13. Stages must run in order, each once.
    int loadStage(int renderWidthIn, int renderHeightIn, int stage);
    // Advances the film to t seconds; nonzero once the last segment is over.
    int update(float t);
    // Draws the frame that update() just set up, letterboxed, with the overlay.
    void render();

    // Whether the last stage starts the song on the sound output. The
    // recorder turns it off: it has no listener and renders the song apart.
    bool liveSound = true;

    // Reads the film's camera key table into cameraPaths (part of stage 0; no
    // GL needed). A damaged table is reported on stdout and leaves the paths
    // empty, so the camera stays where it is.
    bool loadCameraPaths();
    // Number of keys of camera path `path` as loaded in stage 0 (0 before).
    int cameraKeyCount(int path) const { return static_cast<int>(cameraPaths[path].size()) / 6; }

    // ---- Camera ----
    std::vector<float> cameraPaths[segmentCount];  // six floats per key: eye xyz, target xyz [0]
    Matrix4 worldMatrix;                            // identity
    Matrix4 viewMatrix;                             // rewritten every frame
    Matrix4 projectionMatrix;                       // [0]
    Vector3 cameraPosition;                         // eye point of viewMatrix
    float time = 0.0f;                              // t of the last update

    // ---- Shader programs (stage 5) ----
    ShaderProgram pylonProgram;
    ShaderProgram shadowDepthProgram;
    ShaderProgram terrainProgram;
    ShaderProgram shadowReceiverProgram;

    // ---- Power pylons and cables ----
    Mesh pylonParts[11];                            // [1]
    Terrain terrains[2];                            // [2]
    Terrain* currentTerrain = nullptr;              // first landscape [2], second from T = 43.7
    GLuint groundTexture = 0;                       // [3]
    GLuint bumpTexture = 0;                         // [3]
    Vector3 pylonBoundCentre;                       // [1]
    float pylonBoundRadius = 0.0f;                  // [1]
    int pylonCount = 0;                             // 10 [3]
    int fallingPylon = 0;                           // 7 [3]
    Vector3 lineStart, lineEnd;                     // [3]
    std::vector<Matrix4> pylonMatrices;             // one per pylon [3]
    TransformNode boneRoot;                         // skeleton of the falling pylon
    TransformNode* bones[4] = {};                   // [1]
    Matrix4 bonePaletteAnimated[8];
    Matrix4 bonePaletteRest[8];                     // eight identities
    Matrix4 fallingPylonBase;                       // identity

    // ---- Sky and light ----
    CloudVertex cloudLayer[4] = {};                 // [3]
    float cloudLayerExtent = 0.0f;                  // [3]
    float cloudHeight = 0.0f;                       // [3]
    ShaderProgram cloudProgram;
    GLuint noiseVolume = 0;                         // [3]
    GLuint randomTexture = 0;                       // [4]
    ShaderProgram skyProgram;
    ShaderProgram lowerDomeProgram;
    Vector3 sunPosition;                            // from sunAngle
    float lightIntensity = 0.0f;                    // every frame
    TriangleSoup domeTriangles;                     // sky sphere [4]
    TriangleSoup upperDome, lowerDome;              // above z = 50000 and z = -20000 [4]
    int upperDomeCount = 0, lowerDomeCount = 0;     // [4]

    // ---- Ropes (power cables) ----
    RopeAnchor ropeAnchors[128] = {};               // initial ends [6]
    RopeSimulation ropes;                           // [6]
    Vector3 cableMounts[10] = {};                   // pylon coordinates [3]

    // ---- Lightning ----
    BoltParameters boltParameters;                  // [7]
    BoltNode boltRoot;                              // first segment of the current bolt [7]
    Vector3 boltLights[2][5] = {};                  // set 0 from the top, set 1 from the lower end [7]
    Vector3 strikeStart;                            // [7]
    unsigned char strikeActive = 0;
    int strikeLightCount = 0;
    GlowState glow;                                 // strike and town lights [5, 7]

    // ---- Shadows, viewport, ocean ----
    // shadowMaps (the shadow-map set) joins with the shadows [8]; until then
    // its enable flag lives here.
    unsigned char shadowMapsEnabled = 0;
    int renderWidth = 0, renderHeight = 0;          // picture size [0]
    GLuint reflectionFramebuffer = 0, reflectionDepth = 0, reflectionTexture = 0;  // [9]
    ShaderProgram waterProgram;
    Terrain waterPlane;                             // [9]
    Matrix4 waterMatrix;                            // identity; z = -950 [9]
    Matrix4 mirrorMatrix;                           // [9]
    GLuint waveNormalMap = 0;                       // [9]
    unsigned char oceanVisible = 0;                 // [13]

    // ---- Town, forest ----
    // townParameters and town (with townMatrix) join with the town [10].
    float townOrigin[2] = {0.0f, 0.0f};             // (1605, 6537) [10]
    unsigned char townVisible = 0;                  // [13]
    float townTime = 0.0f;
    // forest joins with the forest [11].
    unsigned char forestVisible = 0;                // [11]

    // ---- Birds ----
    // birdModel (SceneNode) joins with the bird model [12].
    std::vector<Matrix4> birdMatrices;              // [12]
    int birdCount = 0;                              // 50 [12]
    std::vector<float> birdRopeParam;               // [12]
    std::vector<int> birdRope;                      // [12]
    float terrainCloudShade = 0.0f;                 // "cs"
    unsigned char birdsPerched = 0;                 // [12]
    std::vector<float> birdTime;
    std::vector<float> birdDelay;                   // [12]
    std::vector<unsigned char> birdBodyOnly;        // [12]
    std::vector<unsigned char> birdOnRope;          // [12]

    // ---- Rope breaking, texts, timeline state, sky colours ----
    std::vector<float> snapDelay;                   // 20 [13]
    std::vector<float> snapPoint;                   // 20 [13]
    GLuint titleFontBase = 0;                       // "Impact" display lists [0]
    GLuint creditsFontBase = 0;                     // the same face, fitted to the credits [0]
    float titleAlpha = 0.0f;
    int segment = 0;                                // [13]
    float segmentStart = 0.0f;                      // [13]
    unsigned char ropesVisible = 0;                 // [13]
    float cloudTime = 0.0f;                         // [13]
    float sunAngle = 0.0f;                          // 1.5 [0]
    unsigned char otherPylonsVisible = 0;           // [13]
    unsigned char pylonShadows = 0;                 // [13]
    unsigned char brokenSpanOnly = 0;               // [13]
    unsigned char townDaylight = 0;                 // [13]
    float creditsAlpha = 0.0f;                      // [13]
    float creditsTime = 0.0f;                       // [13]
    GLuint vignetteTexture = 0;                     // [13]
    ShaderProgram overlayProgram;                   // [5]
    unsigned char cloudShadows = 0;                 // [13]
    unsigned char shadowPassEveryFrame = 0;         // [13]
    Vector4 skyColour1;                             // "c1" [13]
    Vector4 skyColour2;                             // "c2" [13]
    float skyBlend = 0.0f;                          // "Is" [13]
    Vector3 terrainSunPosition;                     // "SP"

    // Timeline state kept between calls of update(). There is one Demo per
    // process, so this is the film's own clock bookkeeping.
    struct TimelineState {
        bool started = false;          // update() has run once
        float previousTime = 0.0f;     // t of the previous call
        unsigned char cablesReleased = 0;
        unsigned char firstShadowRender = 1;
    } timeline;

    // The story's own state between frames: the storm's strike clock and the
    // walking pylon (demo/story.h drives both).
    LightningSchedule lightningSchedule;
    WalkingPylon walkingPylon;

private:
    // Loading stages, one function each, in index order.
    void loadStage0(int renderWidthIn, int renderHeightIn);
    void loadStage1();
    void loadStage2();
    void loadStage3();
    void loadStage4();
    void loadStage5();
    void loadStage6();
    void loadStage7();
    void loadStage8();
    void loadStage9();
    void loadStage10();
    void loadStage11();
    void loadStage12();
    void loadStage13();

    // Timeline pieces, called by update() in order.
    void placeCamera(float local);
    void updateTitleAndCredits(float T);

    // Frame pieces, called by render() in order.
    void drawScene();
    void drawOverlay();
};
