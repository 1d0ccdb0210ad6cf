#include "conditioning.h"

#include "biquad.h"
#include "block.h"

SPINDRIFT_ISA_BEGIN

void condition_input(FxInstance* instance, const float* dryBlock) {
    const FxSlot* params = instance->paramBlock->slot;
    FxSlot* state = instance->stateBlock->slot;
    const Biquad eqA = load_biquad(params, param::inputEqA);
    const Biquad eqB = load_biquad(params, param::inputEqB);
    BiquadHistory histA = load_history(state, state::inputEqHistA);
    BiquadHistory histB = load_history(state, state::inputEqHistB);

#pragma GCC unroll 2
    for (int i = 0; i < kBlockFrames; ++i) {
        const float sum = dryBlock[i] + dryBlock[kBlockFrames + i];
        const float x = sum * 0.5f;
        const float yA = biquad_y1_x1_x_x2_y2(eqA, histA, x);
        const float yB = biquad_y1_x1_x2_y2_x(eqB, histB, yA);
        state[state::condInput + i].f = yB;
        histA.push(x, yA);
        histB.push(yA, yB);
    }

    store_history(state, state::inputEqHistA, histA);
    store_history(state, state::inputEqHistB, histB);
}

SPINDRIFT_ISA_END
