#pragma once
// The town: roads and buildings on the first landscape, seen by day in the
// opening flight and lit for the night after the title; once the struck
// pylon's cables snap its lights go out, the farthest from a point near its
// centre first, so the darkness closes in on that point. Hidden in the final
// scene by the sea.

#include <vector>

#include "demo/scene.h"
#include "gl/oglsl_head.h"
#include "scene/townPass.h"
#include "town/townGenerator.h"

class LandscapeScene;
class LightningScene;

class TownScene : public Scene {
public:
    // The town stands on the first landscape and shares the sky's random
    // texture; its lights are glow sprites of the lightning's glow program.
    TownScene(const LandscapeScene& landscape, LightningScene& lightning)
        : landscape_(landscape), lightning_(lightning) {}

    const char* name() const override { return "town"; }
    // programs: the building and street programs. town ("init town"): the
    // town, set on the first landscape, its meshes uploaded.
    void loadStage(int stage) override;
    // Night lighting after the title, the lights' fade, hidden in the final scene.
    void advance(const FrameClock& clock) override;
    // By day, while the town lies near the camera: buildings and streets,
    // opaque, drawn before the ground and the sky (which are then not shaded
    // behind them). Farther off, where the forest or a ridge often hides the
    // town, they come after the ground, and only the chunks the forest and
    // the ground leave in sight.
    void draw(const FrameView& view) override;
    // By day, after the ground, when the town was not drawn early: asks
    // which of the buildings' chunks the forest and the ground hide. (Not at
    // night: the storm's views see the town's roofs over a ridge, so the
    // chunks' boxes show and cost more to ask about than they save.)
    void askOcclusion(const FrameView& view);
    // By day, after the sky: the buildings and streets not drawn early.
    void drawLate(const FrameView& view);
    // At night: the buildings and streets, then their lights' glows, blended
    // over the ground and the sky. After the lightning, as ever: a bolt's
    // glow (drawn without depth) stays behind the buildings. (Drawn before
    // the ground, even in frames without a strike, the buildings would win
    // where a wall meets the ground on the same step of the depth buffer,
    // which the ground wins now.)
    void drawAtNight(const FrameView& view);
    // The buildings' depth into a sun shadow map (not on the film's first
    // shadow render, which leaves the town out).
    int castShadows(const ShadowView& shadow) override;
    // The buildings stand still: the spheres of their chunks, while shown.
    void stillShadowCasters(std::vector<Vector4>& spheres) const override;

    // The town's placement on the landscape: (1605, 6537).
    static constexpr float originX = 1605.0f, originY = 6537.0f;

    TownLayout layout;    // roads, buildings and the street arrays (freed once uploaded)
    TownDrawing drawing;  // what the pass draws
    ShaderProgram buildingProgram;
    ShaderProgram streetProgram;
    ShaderProgram glowBatchProgram;
    bool townVisible = true;
    bool townDaylight = true;
    float townTime = 0.0f;   // fade of the lights: out within about 5000 - 2000 * townTime
    int trianglesDrawn = 0;  // of the last frame (buildings, streets, then the lights' glows)

private:
    void build();
    void drawSolids(const FrameView& view, const unsigned char* shown = nullptr);

    bool nearCamera(const FrameView& view) const;

    bool drawnEarly_ = false;  // this frame's buildings and streets went before the ground
    TownOcclusion occlusion_;
    GlowBatchBuffer glowBuffer_;               // the building glows while the same lights burn
    std::vector<unsigned char> shadowInside_;  // per building chunk: wholly inside an earlier map

    const LandscapeScene& landscape_;
    LightningScene& lightning_;
};
