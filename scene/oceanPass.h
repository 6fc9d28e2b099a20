#pragma once
// The sea's drawing: the view the reflection is drawn with, and the water
// surface itself.

#include "gl/oglsl_head.h"
#include "landscape/ocean.h"
#include "scene/frameView.h"

// The frame's view mirrored in the water: the view times the mirror matrix,
// and a projection whose near plane lies in the water, so nothing below the
// surface reaches the reflection. The camera position stays the real one.
FrameView mirroredView(const FrameView& view, const Ocean& ocean);

// The water plane with the water program: the reflection on unit 0, the
// wave normal map on unit 1. Sets the fixed-function matrices (modelview =
// view).
void drawWater(const FrameView& view, const Ocean& ocean, ShaderProgram& program);
