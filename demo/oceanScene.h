#pragma once
// The sea of the final scene: the water lies at height -950 under the camera,
// reflects the landscape and the sky, and moves with wind-driven waves. Its
// passes are the reflection, drawn into its own target before the frame, and
// the water surface, drawn after the lightning.

#include "demo/scene.h"
#include "gl/oglsl_head.h"
#include "landscape/ocean.h"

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
    // The mirrored ground and sky into the reflection target, while the sea
    // is shown. Leaves the framebuffer, the viewport and the winding as it
    // found them.
    void drawReflection(const FrameView& view);

    Ocean ocean;
    ShaderProgram waterProgram;
    bool oceanVisible = false;
    // How often each pass has drawn (for the profile and the tests).
    int reflectionsDrawn = 0;
    int surfacesDrawn = 0;

private:
    LandscapeScene& landscape_;
    const FilmCamera& camera_;
};
