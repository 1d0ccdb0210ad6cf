/*
 * Gathers the voices' parameters and carried state from the instance's slots into lanes, and
 * returns what a block has moved. load_voices must come before the sweep and store_voices after
 * the last frame, as the bank alone holds the current values in between.
 */
#include "voices.h"

SPINDRIFT_ISA_BEGIN

void load_voices(VoiceBank& bank, const FxInstance* instance) {
    const FxSlot* params = instance->paramBlock->slot;
    const FxSlot* state = instance->stateBlock->slot;
    // Unrolled: each slot goes straight to or from its lane.
    int32_t tapDelay[kCombCount], lfoRate[kCombCount], lfoPhase[kCombCount], lfoDepth[kCombCount];
#pragma GCC unroll 8
    for (int k = 0; k < kCombCount; ++k) {
        tapDelay[k] = params[param::tapDelay + k].i;
        lfoRate[k] = params[param::lfoRate(k)].i;
        lfoPhase[k] = params[param::lfoPhase(k)].i;
        lfoDepth[k] = params[param::lfoDepth + k].i;
        const float left = params[param::tapPanL + k].f;
        const float right = params[param::tapPanR + k].f;
        bank.pan[k] = Float4{left, right, left, right};
    }
    bank.tapDelay = load_lanes8(tapDelay);
    bank.lfoRate = load_lanes8(lfoRate);
    bank.lfoPhase = load_lanes8(lfoPhase);
    bank.lfoDepth = load_lanes8(lfoDepth);
    bank.sineWeight = params[param::voice4WaveSine].i;
    bank.sawWeight = params[param::voice4WaveSaw].i;
    bank.triangleWeight = params[param::voice4WaveTriangle].i;
    bank.smoothKeep = params[param::delaySmoothKeep].i;
    // Lane 4 of tapDelay counts only through this product, since sweep_step puts the smoothed
    // delay in its place: a target of 0x640000 (100 samples) at weight 0x40000000 adds 0x320000
    // (50 samples) each frame.
    bank.smoothedTarget = q31_mul(params[param::tapDelay + 4].i, params[param::delaySmoothIn].i);
    bank.smoothedDelay = state[state::voice4DelaySmooth].i;
    bank.voice7Eq = block_x2_biquad(load_biquad(params, param::voice7Eq));
    bank.voice7Hist = load_history(state, state::voice7EqHist);
}

void store_voices(const VoiceBank& bank, FxInstance* instance) {
    FxSlot* params = instance->paramBlock->slot;
    FxSlot* state = instance->stateBlock->slot;
    int32_t lfoPhase[kCombCount];
    store_lanes8(lfoPhase, bank.lfoPhase);
#pragma GCC unroll 8
    // The phases persist in the parameter block, not the state block. lfo_step advances all eight
    // lanes, voice 4's included, wrapping: over 64 frames a rate of 0x04000000 comes back to the
    // entry phase.
    for (int k = 0; k < kCombCount; ++k) params[param::lfoPhase(k)].i = lfoPhase[k];
    state[state::voice4DelaySmooth].i = bank.smoothedDelay;
    store_history(state, state::voice7EqHist, bank.voice7Hist);
}

SPINDRIFT_ISA_END
