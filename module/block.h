// The block's frames as the per-frame stages see them: interleaved pairs.
// The block itself (kBlockFrames, kBlockSamples) is the host's format.
#pragma once

#include "fx_host.h"
#include "fx_instance.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

struct StereoPair {
    float left, right;
};

// The block routine, and its Arena part, as the build compiles them; the
// exports pick a build (block_dispatch.cpp).
void process_block(FxInstance* instance, FxHost* host);
void arena_block(FxInstance* instance, FxHost* host);

SPINDRIFT_ISA_END
