#pragma once
// The forest of the opening flight: 1200 copies of one generated tree on the
// first landscape, shown until the forest is hidden. While it is shown its
// trees cast the sun's shadows.

#include "demo/scene.h"
#include "forest/forest.h"
#include "scene/forestPass.h"

class LandscapeScene;

class ForestScene : public Scene {
public:
    // The trees stand on the first landscape, lit by its first sun.
    explicit ForestScene(const LandscapeScene& landscape) : landscape_(landscape) {}

    const char* name() const override { return "forest"; }
    // 11 ("init forest"): the species, the tree, its plane approximations
    // and the instances.
    void loadStage(int stage) override;
    // Hides the forest from its cue on.
    void advance(const FrameClock& clock) override;
    // The visible instances with their level of detail.
    void draw(const FrameView& view) override;
    // The trees' depth into a sun shadow map, coarser than in the view: a
    // tree wholly inside a finer map is not drawn into the wider ones.
    int castShadows(const ShadowView& shadow) override;

    // The loading stage's work on `terrain` (null: trees at height 0), lit
    // by `sun`: false, and no forest shown, when the species is damaged.
    bool setup(const Vector3& sun, const Terrain* terrain, const unsigned char* speciesBytes, std::size_t speciesSize);

    Forest forest;
    ForestDrawing drawing;
    bool forestVisible = false;
    // Instances and draw calls of the last frame drawn, and of the last
    // shadow map drawn.
    ForestDrawStats lastDraw;
    ForestDrawStats lastShadowDraw;

private:
    const LandscapeScene& landscape_;
};
