// Input conditioning: each frame's mono sum through sections A and B, the
// network's input in the main loop. The sections run in the filter lanes
// beside the output equaliser's (filter_lanes.h).
#pragma once

#include "filter_lanes.h"
#include "fx_instance.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

// Sections A and B into and out of their lanes, once per block.
void load_conditioning(FilterLanes& lanes, const FxInstance* instance);
void store_conditioning(const FilterLanes& lanes, FxInstance* instance);

[[gnu::always_inline]] inline float mono_input(float left, float right) {
    const float sum = left + right;
    return sum * 0.5f;
}

SPINDRIFT_ISA_END
