#pragma once
// The storm's lightning: the bolt of the current strike, its light points
// (which light the ground and the clouds) and its glow.

#include "demo/lightningSchedule.h"
#include "demo/scene.h"
#include "render/lightning.h"

class LandscapeScene;
class PylonScene;

class LightningScene : public Scene {
public:
    // Bolts start under the landscape's clouds; the aimed ones end on the
    // falling pylon's foot.
    LightningScene(const LandscapeScene& landscape, const PylonScene& pylons)
        : landscape_(landscape), pylons_(pylons) {}

    const char* name() const override { return "lightning"; }
    // programs: the bolt core and glow programs. lightning ("init
    // lightning"): the bolt parameters, the first bolt and its lights, the
    // tube mesh, the glow.
    void loadStage(int stage) override;
    // The storm's strikes.
    void advance(const FrameClock& clock) override;
    // The strike's bolt and its glow, while a strike is shown.
    void draw(const FrameView& view) override;

    Strike strike;               // the current bolt and its lights
    LightningSchedule schedule;  // the storm's strike clock
    GlowState glow;              // camera-facing glow sprites, their texture and program

private:
    const LandscapeScene& landscape_;
    const PylonScene& pylons_;
};
