// The block's frames as the per-frame stages see them: interleaved pairs.
// The block itself (kBlockFrames, kBlockSamples) is the host's format.
#pragma once

#include "fx_host.h"

struct StereoPair {
    float left, right;
};
