#include "output_stage.h"

#include "biquad.h"
#include "lanes.h"

SPINDRIFT_ISA_BEGIN

namespace {

inline constexpr int kEqSections = 3;

// Left and right as lanes 0 and 1, repeated in lanes 2 and 3.
struct EqLanes {
    BiquadHistoryLanes section[kEqSections];
};

// Section 1 sums the input third, sections 2 and 3 last.
Float4 equalise(const BiquadLanes (&eq)[kEqSections], EqLanes& ch, Float4 x) {
    const Float4 y1 = biquad_y1_x1_x_x2_y2(eq[0], ch.section[0], x);
    ch.section[0].push(x, y1);
    const Float4 y2 = biquad_y1_x1_x2_y2_x(eq[1], ch.section[1], y1);
    ch.section[1].push(y1, y2);
    const Float4 y3 = biquad_y1_x1_x2_y2_x(eq[2], ch.section[2], y2);
    ch.section[2].push(y2, y3);
    return y3;
}

// Coefficient slots and the left and right history slots of sections 1..3.
inline constexpr int kEqSlots[kEqSections] = {param::outputEq1, param::outputEq2,
                                              param::outputEq3};
inline constexpr int kHistLeft[kEqSections] = {state::outputEqHist1L, state::outputEqHist2L,
                                               state::outputEqHist3L};
inline constexpr int kHistRight[kEqSections] = {state::outputEqHist1R, state::outputEqHist2R,
                                                state::outputEqHist3R};

BiquadHistoryLanes load_history_lanes(const FxSlot* state, int section) {
    const BiquadHistory left = load_history(state, kHistLeft[section]);
    const BiquadHistory right = load_history(state, kHistRight[section]);
    auto both = [](float l, float r) {
        const float pair[2] = {l, r};
        return load_pair(pair);
    };
    return {both(left.x1, right.x1), both(left.x2, right.x2), both(left.y1, right.y1),
            both(left.y2, right.y2)};
}

void store_history_lanes(FxSlot* state, int section, const BiquadHistoryLanes& h) {
    store_history(state, kHistLeft[section], {h.x1[0], h.x2[0], h.y1[0], h.y2[0]});
    store_history(state, kHistRight[section], {h.x1[1], h.x2[1], h.y1[1], h.y2[1]});
}

}  // namespace

void output_equaliser(FxInstance* instance, const StereoPair (&particleSum)[kBlockFrames],
                      StereoPair (&eqOut)[kBlockFrames]) {
    const FxSlot* params = instance->paramBlock->slot;
    FxSlot* state = instance->stateBlock->slot;
    BiquadLanes eq[kEqSections];
    EqLanes stereo;
#pragma GCC unroll 3
    for (int s = 0; s < kEqSections; ++s) {
        eq[s] = splat(load_biquad(params, kEqSlots[s]));
        stereo.section[s] = load_history_lanes(state, s);
    }

    for (int j = 0; j < kBlockFrames; ++j) {
        const Float4 y = equalise(eq, stereo, load_pair(&particleSum[j].left));
        store_pair(&eqOut[j].left, y);
    }

#pragma GCC unroll 3
    for (int s = 0; s < kEqSections; ++s) store_history_lanes(state, s, stereo.section[s]);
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
            mixBlock[s] = __builtin_fmaf(g, buffer[s], dry) * outputLevel;
        }
    }
}

void mix_effect_fade(FxInstance* instance, FxHost* host,
                     const float (&dryBlock)[kBlockSamples],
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
            buffer[s] = outputFader * __builtin_fmaf(effectFade, mixBlock[s], dry);
        }
    }
}

SPINDRIFT_ISA_END
