#include "output_stage.h"

#include "fma.h"

SPINDRIFT_ISA_BEGIN

namespace {

using namespace filter_lanes;

// Coefficient slots and the left and right history slots of sections 1..3.
inline constexpr int kEqSlots[kSections] = {param::outputEq1, param::outputEq2, param::outputEq3};
inline constexpr int kHistLeft[kSections] = {state::outputEqHist1L, state::outputEqHist2L,
                                             state::outputEqHist3L};
inline constexpr int kHistRight[kSections] = {state::outputEqHist1R, state::outputEqHist2R,
                                              state::outputEqHist3R};

}  // namespace

// Lane 3 and section 3's conditioning lane are zeroed here; the conditioning
// fills its lanes of sections 1 and 2.
void load_equaliser(FilterLanes& lanes, const FxInstance* instance) {
    const FxSlot* params = instance->paramBlock->slot;
    const FxSlot* state = instance->stateBlock->slot;
#pragma GCC unroll 3
    for (int s = 0; s < kSections; ++s) {
        lanes.coefficients[s] = BiquadLanes{};
        lanes.history[s] = BiquadHistoryLanes{};
        const Biquad c = load_biquad(params, kEqSlots[s]);
        set_lane(lanes, s, kLeft, c, load_history(state, kHistLeft[s]));
        set_lane(lanes, s, kRight, c, load_history(state, kHistRight[s]));
    }
}

void store_equaliser(const FilterLanes& lanes, FxInstance* instance) {
    FxSlot* state = instance->stateBlock->slot;
#pragma GCC unroll 3
    for (int s = 0; s < kSections; ++s) {
        store_history(state, kHistLeft[s], lane_history(lanes, s, kLeft));
        store_history(state, kHistRight[s], lane_history(lanes, s, kRight));
    }
}

// Four frames at a time: their pairs split into four lefts and four rights.
void write_planar(float* buffer, const StereoPair (&eqOut)[kBlockFrames]) {
    for (int j = 0; j < kBlockFrames; j += 4) {
        const float* const pairs[4] = {&eqOut[j].left, &eqOut[j + 1].left, &eqOut[j + 2].left,
                                       &eqOut[j + 3].left};
        Float4 left, right;
        load_pairs(pairs, left, right);
        store_lanes(&buffer[j], left);
        store_lanes(&buffer[kBlockFrames + j], right);
    }
}

void mix_wet_dry(FxInstance* instance, FxHost* host, const float (&dryBlock)[kBlockSamples],
                 float (&mixBlock)[kBlockSamples]) {
    for (int i = 0; i < kBlockFrames; ++i) {
        host->rampTick(i);
        const FxSlot* params = instance->paramBlock->slot;
        const float wetGain = params[param::wetGain].f;
        const float gainTrim = params[param::gainTrim].f;
        const float dryGain = params[param::dryGain].f;
        const float outputLevel = params[param::outputLevel].f;
        const float* buffer = host->audioBuffer;

        const float g = wetGain * gainTrim;
#pragma GCC unroll 2
        for (int s = i; s < kBlockSamples; s += kBlockFrames) {  // left, then right
            const float dry = dryGain * dryBlock[s];
            mixBlock[s] = fmadd(g, buffer[s], dry) * outputLevel;
        }
    }
}

void mix_effect_fade(FxInstance* instance, FxHost* host, const float (&dryBlock)[kBlockSamples],
                     const float (&mixBlock)[kBlockSamples]) {
    for (int i = 0; i < kBlockFrames; ++i) {
        host->rampTick(i);
        const FxSlot* params = instance->paramBlock->slot;
        const float effectFade = params[param::effectFade].f;
        const float outputFader = params[param::outputFader].f;
        float* buffer = host->audioBuffer;

        const float k = 1.0f - effectFade;
#pragma GCC unroll 2
        for (int s = i; s < kBlockSamples; s += kBlockFrames) {  // left, then right
            const float dry = k * dryBlock[s];
            buffer[s] = outputFader * fmadd(effectFade, mixBlock[s], dry);
        }
    }
}

SPINDRIFT_ISA_END
