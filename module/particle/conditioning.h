// Input conditioning: the block's mono sum through sections A and B into
// condInput, one prepared sample per frame of the main loop.
#pragma once

#include "fx_instance.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

void condition_input(FxInstance* instance, const float* dryBlock);

SPINDRIFT_ISA_END
