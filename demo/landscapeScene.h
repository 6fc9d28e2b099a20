#pragma once
// The landscape and the sky: the two landscapes and the one shown, the ground
// textures, the sky sphere and the cloud layer with their programs, and the
// sky's timeline (sun, light level, storm colours, cloud shade). Its passes
// are the ground, drawn first, and the sky, drawn after the pylons.

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "demo/loadAhead.h"
#include "demo/scene.h"
#include "gl/oglsl_head.h"
#include "landscape/skyState.h"
#include "landscape/terrain.h"
#include "scene/landscapePasses.h"

class LandscapeScene : public Scene {
public:
    const char* name() const override { return "landscape"; }
    // start: the first sun. landscapes: both landscapes. pylonLine: ground
    // textures, cloud layer, noise volume. sky: random texture and sky
    // sphere. programs. timeline: the sky's start values.
    // What of the landscapes and textures needs no GL context (the grids and
    // the texels) is built ahead on a thread of its own from the start stage
    // on, in the loader's order and with the same draws; each stage waits for
    // its share and uploads it.
    void loadStage(int stage) override;
    // Starts building ahead before the start stage (it needs no GL context);
    // the start stage does it otherwise. Only the first call starts it.
    void buildAhead();
    // The final scene's landscape, then the light, sky and sun of the frame;
    // the shown landscape's shadow mask follows a moving sun.
    void advance(const FrameClock& clock) override;
    // The ground.
    void draw(const FrameView& view) override;
    // Lower dome, upper dome and cloud slices.
    void drawSky(const FrameView& view);
    // The sky's cloud slices into their small target, ahead of drawSky,
    // which then only lays them over the picture.
    void drawClouds(const FrameView& view);
    // The ground and the sky as the sea reflects them, with the view it is
    // given (mirrored): the ground without its bump detail, cloud shade and
    // lightning, the sky without its cloud slices. The caller sets the
    // winding and the target.
    void drawReflection(const FrameView& view);
    // Draws, once and changing nothing, what the film's first frame does not:
    // the cloud slices and the ground under a lit strike (loading calls it,
    // so that their programs' first draw falls there).
    void warmUp(const FrameView& view);

    // The landscape shown and queried; null before the landscapes are built.
    const Terrain* shownTerrain() const { return currentTerrain; }

    Terrain terrains[2];                // first and second landscape
    Terrain* currentTerrain = nullptr;  // first landscape, the second from the final scene
    TerrainTextures textures;           // ground colour, ground normals, noise volume
    SkyGeometry skyGeometry;            // sky sphere, its two domes, the cloud layer
    SkyState sky;                       // the sky of the current frame
    ShaderProgram terrainProgram;
    ShaderProgram terrainCalmProgram;  // the same ground while no strike lights it
    ShaderProgram skyProgram;
    ShaderProgram cloudProgram;
    ShaderProgram cloudFarProgram;        // the cloud layer beyond its finest octave
    ShaderProgram cloudCompositeProgram;  // the cloud slices' small target over the sky
    CloudTarget clouds;                   // the cloud slices at a quarter of the picture's size
    ShaderProgram lowerDomeProgram;
    ShaderProgram terrainReflectionProgram;

private:
    // The jobs built ahead, in the loader's order of their draws.
    enum AheadJob : std::size_t {
        firstGrid,
        secondGrid,
        groundTexels,
        volumeTexels,
        bumpTexels,
        randomTexels,
        jobCount
    };
    // Waits for `job` and continues the loader's random sequence where it ended.
    void waitFor(AheadJob job);

    // The texels built ahead, each freed once uploaded.
    std::vector<std::uint8_t> aheadGround, aheadVolume, aheadBump;
    std::vector<float> aheadRandom;
    std::uint32_t randomStateAfter[jobCount] = {};  // the sequence after each job
    LoadAhead ahead;                                // last, so its thread ends before the rest goes
};
