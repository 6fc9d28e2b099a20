#pragma once
// The landscape scene's drawing passes: the terrain, the row of power pylons
// and the sky (lower dome, upper dome and the cloud slices). Each binds its
// program, sets its uniforms by name, binds its textures and draws. The frame
// renderer fills a LandscapeFrame from the demo state once per frame and
// hands it, with the geometry of each pass, to the three calls.

#include <GL/gl.h>

#include "gl/oglsl_head.h"
#include "math/frustum.h"
#include "math/matrix.h"
#include "math/vector.h"

class Mesh;
class Terrain;
struct SkyTriangle;

// Unbinds and switches off the 2D and 3D textures of units 0 .. count - 1
// and selects unit 0 again. Binding a sampler also enables its target on
// the unit for the fixed-function pipeline; the passes clear what they bound
// so that text and other fixed-function drawing after them is not textured
// by the landscape's samplers.
void releaseTextureUnits(int count);

// Per-frame camera, light and sky state the passes read.
struct LandscapeFrame {
    Matrix4 worldMatrix;
    Matrix4 viewMatrix;
    Matrix4 projectionMatrix;
    Vector3 cameraPosition;
    float time = 0.0f;
    float cloudTime = 0.0f;
    Vector3 sunPosition;
    Vector3 terrainSunPosition;
    float lightIntensity = 1.0f;
    float terrainCloudShade = 0.0f;
    float cloudHeight = 6000.0f;
    Vector4 skyColour1{0.9f, 0.7f, 0.5f, 1.0f};
    Vector4 skyColour2{0.5f, 0.7f, 1.0f, 1.0f};
    float skyBlend = 1.0f;
    // Light points along the current bolt: set 0 from its top, set 1 from its
    // lower end (five each); strikeLightCount of set 1 light the ground.
    const Vector3* boltLightsTop = nullptr;
    const Vector3* boltLightsBottom = nullptr;
    int strikeLightCount = 0;
};

struct TerrainTextures {
    GLuint ground = 0;       // "t1"
    GLuint bump = 0;         // "bump"
    GLuint noiseVolume = 0;  // "N", 3D
    GLuint shadowDepth = 0;  // "dm": depth texture of the finest shadow map
};

// The landscape with its ground textures, shadow mask, cloud shade and
// lightning. Sets the fixed-function matrices (modelview = view * world).
int drawTerrain(const LandscapeFrame& frame, const Terrain& terrain, ShaderProgram& program,
                const TerrainTextures& textures);

// The pylon line: every pylon shares the eleven part meshes and is placed by
// its own matrix; the falling one is skinned by the animated palette.
struct PylonLine {
    int pylonCount = 0;
    int fallingPylon = 0;
    const Matrix4* pylonMatrices = nullptr;
    Vector3 boundCentre;
    float boundRadius = 0.0f;
    const Matrix4* paletteAnimated = nullptr;  // eight matrices
    const Matrix4* paletteRest = nullptr;      // eight matrices
    const Mesh* parts = nullptr;               // eleven meshes
    bool otherPylonsVisible = true;
};

// The palette pylon j is drawn with, or nullptr when it is skipped: hidden
// (only the falling pylon is shown) or, given a frustum, outside it.
const Matrix4* pylonPalette(const PylonLine& line, int j, const Frustum* frustum);

// Draws every pylon pylonPalette keeps. The modelview must hold the view.
int drawPylons(const LandscapeFrame& frame, const PylonLine& line, ShaderProgram& program, const Frustum* frustum);

struct SkyGeometry {
    const SkyTriangle* upperDome = nullptr;
    int upperDomeCount = 0;
    const SkyTriangle* lowerDome = nullptr;
    int lowerDomeCount = 0;
    const void* cloudLayer = nullptr;  // four 60-byte corners
    GLuint randomTexture = 0;
    GLuint noiseVolume = 0;
    bool cloudShadows = false;  // draw the cloud slices
};

struct SkyPrograms {
    ShaderProgram* sky = nullptr;
    ShaderProgram* lowerDome = nullptr;
    ShaderProgram* cloud = nullptr;
};

// Shade and lift of cloud slice k (0..14) for a terrain cloud shade.
float cloudSliceShade(float terrainCloudShade, int k);
float cloudSliceOffset(int k);

// Lower dome, upper dome, then the cloud slices when asked for. Leaves depth
// writes on and blending off.
void drawSky(const LandscapeFrame& frame, const SkyGeometry& sky, const SkyPrograms& programs);
