#pragma once
// The story's share of the demo: the cables, the lightning and the walking
// pylon, as the loader, the timeline and the frame renderer call them. Each
// function is one step of its caller (named in its comment) and works on the
// Demo's own fields.

class Demo;

// Loading stage 5: the bolt core program and the glow program.
void buildStoryPrograms(Demo& demo);
// Loading stage 6 ("init ropesim"): the 128 ropes, settled to rest.
void loadRopes(Demo& demo);
// Loading stage 7 ("init lightning"): bolt parameters, the first bolt and its
// light points, the tube mesh and the glow texture.
void loadLightning(Demo& demo);
// Loading stage 13, step 2: the cable-snap table.
void makeCableSnapTable(Demo& demo);

// Timeline step 8: the final scene lets go of the broken cables, once.
void releaseCablesOnce(Demo& demo);
// Timeline step 14: the storm's strikes.
void updateLightning(Demo& demo, float t, float T);
// Timeline step 17: the cables of spans 6 and 7 snap.
void snapCables(Demo& demo, float T);
// Timeline step 19: one cable step with read-back.
void stepRopes(Demo& demo, float dt);
// Timeline step 21: the pylon's skeleton, the cable anchors and the settling.
void animatePylon(Demo& demo, float t, float T, float dt);

// Frame steps 9-10: the cables, lit by the light level.
void drawCables(Demo& demo);
// Frame steps 11-12: the strike's bolt and its glow.
void drawLightning(Demo& demo);
