// The output stage: the stereo equaliser on the voices' sum, and the two mix
// passes that combine the Arena's output with the dry block.
#pragma once

#include "block.h"
#include "fx_host.h"
#include "fx_instance.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

// Three sections per channel; coefficients and histories are read once per
// block and the histories stored once at its end.
void output_equaliser(FxInstance* instance, const StereoPair (&particleSum)[kBlockFrames],
                      StereoPair (&eqOut)[kBlockFrames]);

void write_planar(float* buffer, const StereoPair (&eqOut)[kBlockFrames]);

// Pass 1: wet/dry mix at the output level into mixBlock. Pass 2: crossfade
// to the dry block by effectFade, times outputFader, into the host buffer.
// Both tick the glides at every frame and then read their slots and the
// buffer's address afresh.
void mix_wet_dry(FxInstance* instance, FxHost* host, const float (&dryBlock)[kBlockSamples],
                 float (&mixBlock)[kBlockSamples]);
void mix_effect_fade(FxInstance* instance, FxHost* host,
                     const float (&dryBlock)[kBlockSamples],
                     const float (&mixBlock)[kBlockSamples]);

SPINDRIFT_ISA_END
