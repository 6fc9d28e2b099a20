#pragma once
// The birds: fifty of them sit on the cables of spans 6 and 7 when the film
// begins, wake and fly off as a flock when the storm comes, and set out anew
// over the sea at sunrise. One skinned model, drawn once per bird.

#include "demo/birdFlight.h"
#include "demo/scene.h"
#include "scene/birdFlock.h"
#include "scene/pylonOcclusion.h"

class LandscapeScene;
class CableScene;

class BirdScene : public Scene {
public:
    // The birds sit on the cables and fly towards the landscape's sun.
    BirdScene(const LandscapeScene& landscape, const CableScene& cables) : landscape_(landscape), cables_(cables) {}

    const char* name() const override { return "birds"; }
    // birds ("init birds"): the model, and the birds on their cables.
    void loadStage(int stage) override;
    // The flight (draws random numbers once the birds wake).
    void advance(const FrameClock& clock) override;
    // While the birds are perched: onto the cables' points of this frame.
    // Runs after the cables' step.
    void perch();
    // Asks whether the box around every bird in view shows past what the
    // frame has drawn so far (in a pass that writes neither colour nor depth).
    void askOcclusion(const FrameView& view);
    // Every bird, dark against the sky; none when the last ask found their
    // box hidden.
    void draw(const FrameView& view) override;

    SceneNode* birdModel = nullptr;  // the model's root; null when it failed to load
    BirdFlock flock;
    BirdFlight flight;
    int trianglesDrawn = 0;        // by the last draw
    float birdBoundRadius = 0.0f;  // holds the model in every key frame

private:
    const LandscapeScene& landscape_;
    const CableScene& cables_;
    // The matrices the model's nodes point to; the view is the frame's.
    Matrix4 worldMatrix_, viewMatrix_, projectionMatrix_;
    BoxOcclusion occlusion_;
};
