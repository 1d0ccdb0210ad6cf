#include "output_stage.h"

#include "biquad.h"

namespace {

inline constexpr int kEqSections = 3;

struct EqChannel {
    BiquadHistory section[kEqSections];
};

// Section 1 sums the input third, sections 2 and 3 last.
float equalise(const Biquad (&eq)[kEqSections], EqChannel& ch, float x) {
    const float y1 = biquad_y1_x1_x_x2_y2(eq[0], ch.section[0], x);
    ch.section[0].push(x, y1);
    const float y2 = biquad_y1_x1_x2_y2_x(eq[1], ch.section[1], y1);
    ch.section[1].push(y1, y2);
    const float y3 = biquad_y1_x1_x2_y2_x(eq[2], ch.section[2], y2);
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

}  // namespace

void output_equaliser(FxInstance* instance, const StereoPair (&particleSum)[kBlockFrames],
                      StereoPair (&eqOut)[kBlockFrames]) {
    const FxSlot* params = instance->paramBlock->slot;
    FxSlot* state = instance->stateBlock->slot;
    Biquad eq[kEqSections];
    EqChannel left, right;
    for (int s = 0; s < kEqSections; ++s) {
        eq[s] = load_biquad(params, kEqSlots[s]);
        left.section[s] = load_history(state, kHistLeft[s]);
        right.section[s] = load_history(state, kHistRight[s]);
    }

    for (int j = 0; j < kBlockFrames; ++j) {
        eqOut[j].left = equalise(eq, left, particleSum[j].left);
        eqOut[j].right = equalise(eq, right, particleSum[j].right);
    }

    for (int s = 0; s < kEqSections; ++s) {
        store_history(state, kHistLeft[s], left.section[s]);
        store_history(state, kHistRight[s], right.section[s]);
    }
}

void write_planar(float* buffer, const StereoPair (&eqOut)[kBlockFrames]) {
    for (int j = 0; j < kBlockFrames; ++j) {
        buffer[j] = eqOut[j].left;
        buffer[kBlockFrames + j] = eqOut[j].right;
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
        for (int s = i; s < kBlockSamples; s += kBlockFrames) {  // left, then right
            const float dry = k * dryBlock[s];
            buffer[s] = outputFader * __builtin_fmaf(effectFade, mixBlock[s], dry);
        }
    }
}
