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

// Four frames at a time: four lefts and four rights into their pairs.
void read_pairs(const float* buffer, StereoPair (&pairs)[kBlockFrames]) {
    for (int j = 0; j < kBlockFrames; j += 4) {
        const Float4 left = load_lanes(&buffer[j]), right = load_lanes(&buffer[kBlockFrames + j]);
#if defined(__aarch64__)
        vst2q_f32(&pairs[j].left, float32x4x2_t{reinterpret_cast<float32x4_t>(left),
                                                reinterpret_cast<float32x4_t>(right)});
#else
        store_lanes(&pairs[j].left, __builtin_shufflevector(left, right, 0, 4, 1, 5));
        store_lanes(&pairs[j + 2].left, __builtin_shufflevector(left, right, 2, 6, 3, 7));
#endif
    }
}

namespace {

// The mix passes run a frame's left and right side by side in lanes 0 and 1,
// lanes 2 and 3 zero: fmadd_repeated_pair's lanes 0 and 1 are its operands'
// fmadd in every build, and nothing reads its other two.
Float4 frame_lanes(const StereoPair& pair) { return load_pair(&pair.left); }
Float4 frame_lanes(const float* planar, int i) {
    return load_two(&planar[i], &planar[kBlockFrames + i]);
}

}  // namespace

void mix_wet_dry(FxInstance* instance, FxHost* host, const StereoPair (&dryBlock)[kBlockFrames],
                 StereoPair (&mixBlock)[kBlockFrames]) {
    for (int i = 0; i < kBlockFrames; ++i) {
        host->rampTick(i);
        const FxSlot* params = instance->paramBlock->slot;
        const float wetGain = params[param::wetGain].f;
        const float gainTrim = params[param::gainTrim].f;
        const float dryGain = params[param::dryGain].f;
        const float outputLevel = params[param::outputLevel].f;

        const float g = wetGain * gainTrim;
        const Float4 dry = splat(dryGain) * frame_lanes(dryBlock[i]);
        const Float4 wet = frame_lanes(host->audioBuffer, i);
        store_pair(&mixBlock[i].left, fmadd_repeated_pair(splat(g), wet, dry) * splat(outputLevel));
    }
}

void mix_effect_fade(FxInstance* instance, FxHost* host, const StereoPair (&dryBlock)[kBlockFrames],
                     const StereoPair (&mixBlock)[kBlockFrames]) {
    for (int i = 0; i < kBlockFrames; ++i) {
        host->rampTick(i);
        const FxSlot* params = instance->paramBlock->slot;
        const float effectFade = params[param::effectFade].f;
        const float outputFader = params[param::outputFader].f;
        float* buffer = host->audioBuffer;

        const float k = 1.0f - effectFade;
        const Float4 dry = splat(k) * frame_lanes(dryBlock[i]);
        const Float4 faded = splat(outputFader) *
                             fmadd_repeated_pair(splat(effectFade), frame_lanes(mixBlock[i]), dry);
        buffer[i] = faded[0];
        buffer[kBlockFrames + i] = faded[1];
    }
}

SPINDRIFT_ISA_END
