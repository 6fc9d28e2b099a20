#pragma once
// The light and sky part of the film's timeline: the light level from the
// sun's height, the storm that greys the sky, the sunset that warms it again,
// the sunrise over the second landscape, the cloud shadows of the opening and
// the brightening at the end (the cue sheet names every time). T is in
// timeline units; dt in seconds.

#include "landscape/skyState.h"

// Advances the sky by one frame at timeline time T, dt seconds after the
// previous one (the caller has already added dt to cloudTime). Returns true
// when the sun moved, so that the caller recomputes the shadow mask of the
// landscape shown.
bool updateSky(SkyState& sky, float T, float dt);
