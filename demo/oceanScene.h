#pragma once
// The sea of the final scene: the water lies at height -950 under the camera,
// reflects the landscape and the sky, and moves with wind-driven waves. Its
// passes are the reflection, drawn into its own target just before the sea,
// and the water surface, drawn after the lightning.

#include <array>

#include "demo/scene.h"
#include "gl/oglsl_head.h"
#include "landscape/ocean.h"
#include "scene/oceanPass.h"

class FilmCamera;
class LandscapeScene;

class OceanScene : public Scene {
public:
    // The sea reflects the landscape scene's ground and sky and follows the
    // camera.
    OceanScene(LandscapeScene& landscape, const FilmCamera& camera) : landscape_(landscape), camera_(camera) {}

    const char* name() const override { return "ocean"; }
    // programs: the water program. ocean ("init ocean"): reflection target,
    // plane, normal map. timeline: hidden.
    void loadStage(int stage) override;
    // Shown from the final scene on; the plane stays centred under the camera.
    void advance(const FrameClock& clock) override;
    // The water surface, while the sea is shown.
    void draw(const FrameView& view) override;
    // While the sea is shown: asks which part of the picture it shows in,
    // against the depth drawn so far (SeaOcclusion), after the ground.
    void askOcclusion(const FrameView& view);
    // The mirrored ground and sky into the reflection target, while the sea
    // is shown: only the texels that the sea's pixels read (from the answer
    // to askOcclusion, or, without one since the last reflection, from the
    // ground's blocks alone), and nothing with no sea in the picture. Leaves
    // the framebuffer, the viewport and the winding as it found them.
    void drawReflection(const FrameView& view);
    // Both passes as the final scene draws them, the reflection into the
    // whole of its target, shown or not (the driver's first use of them).
    void warmUp(const FrameView& view);

    Ocean ocean;
    ShaderProgram waterProgram;
    ShaderProgram seaDepthProgram;  // the water's vertex stage, for the occlusion queries
    bool oceanVisible = false;
    // How often each pass has drawn (for the profile and the tests).
    int reflectionsDrawn = 0;
    int surfacesDrawn = 0;
    // Whether the last reflection found any of the sea in the picture.
    bool seaInSight = true;

private:
    // Where the sea can show as the ground's blocks tell it (seaDeviceRect).
    DeviceRect seaAround(const FrameView& view);
    // The reflection into the texels (x, y, width, height) of its target.
    void drawReflectionTexels(const FrameView& view, const std::array<int, 4>& texels);

    LandscapeScene& landscape_;
    const FilmCamera& camera_;
    SeaOcclusion occlusion_;
    bool asked_ = false;  // askOcclusion since the last reflection
};
