// The lane filters with eight lanes per register. This file alone is built with AVX
// (no FMA, so every product and sum rounds exactly as in the SSE2 path); it is called
// only when the processor has AVX.
#include "synth/filterLanes.h"

#if defined(ORVALUNE_SYNTH_AVX)
#include "synth/vectorLanes.h"

namespace synth {

void runFilterLanesAvx(FilterLaneJob* jobs, int count) { runFilterLanes<AvxLanes>(jobs, count); }
void runNoiseLanesAvx(FilterLaneJob* jobs, int count) { runFilterLanes<AvxLanes, true>(jobs, count); }

}  // namespace synth
#endif
