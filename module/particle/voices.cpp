#include "voices.h"

SPINDRIFT_ISA_BEGIN

void load_voices(VoiceBank& bank, const FxInstance* instance) {
    const FxSlot* params = instance->paramBlock->slot;
    const FxSlot* state = instance->stateBlock->slot;
// Unrolled: each slot goes straight to or from its lane.
#pragma GCC unroll 8
    for (int k = 0; k < kCombCount; ++k) {
        const int h = k / 4, lane = k % 4;
        bank.tapDelay[h][lane] = params[param::tapDelay + k].i;
        bank.lfoRate[h][lane] = params[param::lfoRate(k)].i;
        bank.lfoPhase[h][lane] = params[param::lfoPhase(k)].i;
        bank.lfoDepth[h][lane] = params[param::lfoDepth + k].i;
        const float left = params[param::tapPanL + k].f;
        const float right = params[param::tapPanR + k].f;
        bank.pan[k] = Float4{left, right, left, right};
    }
    bank.voice4Weights =
        Int4{params[param::voice4WaveSine].i, params[param::voice4WaveSaw].i,
             params[param::voice4WaveTriangle].i, params[param::delaySmoothKeep].i};
    bank.smoothedTarget = q31_mul(params[param::tapDelay + 4].i, params[param::delaySmoothIn].i);
    bank.smoothedDelay = state[state::voice4DelaySmooth].i;
    bank.voice7Eq = load_biquad(params, param::voice7Eq);
    bank.voice7Hist = load_history(state, state::voice7EqHist);
}

void store_voices(const VoiceBank& bank, FxInstance* instance) {
    FxSlot* params = instance->paramBlock->slot;
    FxSlot* state = instance->stateBlock->slot;
#pragma GCC unroll 8
    for (int k = 0; k < kCombCount; ++k) params[param::lfoPhase(k)].i = bank.lfoPhase[k / 4][k % 4];
    state[state::voice4DelaySmooth].i = bank.smoothedDelay;
    store_history(state, state::voice7EqHist, bank.voice7Hist);
}

SPINDRIFT_ISA_END
