// The output stage: the stereo equaliser on the voices' sum, and the two mix
// passes that combine the Arena's output with the dry block.
#pragma once

#include "block.h"
#include "filter_lanes.h"
#include "fx_host.h"
#include "fx_instance.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

// The equaliser's sections into and out of their lanes of the filter lanes
// (filter_lanes.h), once per block; the main loop runs them. load_equaliser
// comes first: it clears the lanes that are not the equaliser's.
void load_equaliser(FilterLanes& lanes, const FxInstance* instance);
void store_equaliser(const FilterLanes& lanes, FxInstance* instance);

void write_planar(float* buffer, const StereoPair (&eqOut)[kBlockFrames]);
// The host's block as pairs: the dry block, kept for the main loop and the mix passes.
void read_pairs(const float* buffer, StereoPair (&pairs)[kBlockFrames]);

// Pass 1: wet/dry mix at the output level into mixBlock. Pass 2: crossfade
// to the dry block by effectFade, times outputFader, into the host buffer.
// Both tick the glides at every frame and then read their slots and the
// buffer's address afresh.
void mix_wet_dry(FxInstance* instance, FxHost* host, const StereoPair (&dryBlock)[kBlockFrames],
                 StereoPair (&mixBlock)[kBlockFrames]);
void mix_effect_fade(FxInstance* instance, FxHost* host,
                     const StereoPair (&dryBlock)[kBlockFrames],
                     const StereoPair (&mixBlock)[kBlockFrames]);

SPINDRIFT_ISA_END
