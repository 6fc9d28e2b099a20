#pragma once
// The landscape scene of the film, on the Demo record: the pylon model, the
// two landscapes, the pylon line and ground textures, the sky sphere and
// their programs (loading stages 1 to 5), the light and sky of the timeline,
// and the terrain, pylon and sky passes of a frame.

class Demo;
class Frustum;

// Loading stages 1 to 4, and this scene's part of stage 5.
void loadPylonModel(Demo& demo);
void loadLandscapes(Demo& demo);
void loadPylonLineAndGround(Demo& demo);
void loadSkyDome(Demo& demo);
void buildLandscapePrograms(Demo& demo);

// Timeline steps 9, 12 and 13 (its light): light level, sky colours, cloud
// shade and the sun, whose shadow mask on the landscape shown is recomputed
// on every frame the sun moves.
void advanceSky(Demo& demo, float T, float dt);

// Frame passes: the landscape shown, the pylon line culled against the
// camera's frustum, the sky. The terrain and sky passes also serve the
// ocean's mirrored view.
void drawTerrainPass(Demo& demo);
void drawPylonPass(Demo& demo, const Frustum& frustum);
void drawSkyPass(Demo& demo);
