// The eight particle voices: LFO-swept, interpolated read taps on the comb
// lines, panned into the frame's stereo sum. They run as two halves of four
// lanes, voices 0..3 and 4..7; voice 4's LFO and smoother and voice 7's
// filter are computed on their own and take their lanes' places.
#pragma once

#include <cstdint>

#include "biquad.h"
#include "block.h"
#include "comb_lines.h"
#include "fx_instance.h"
#include "isa.h"
#include "lanes.h"

SPINDRIFT_ISA_BEGIN

// The voices' slots for one block. The main loop calls no host service, so
// they are read once at entry; phases, voice 4's smoother and voice 7's
// filter history go back to their slots after the loop.
struct VoiceBank {
    Int4 tapDelay[2];
    Int4 lfoRate[2];
    Int4 lfoPhase[2];
    Int4 lfoDepth[2];
    Float4 pan[kCombCount];  // (left, right, left, right) of each voice
    // Voice 4's weights of its parabolic sine, rising saw and triangle, and
    // its delay smoother's weight of the previous value.
    Int4 voice4Weights;
    int32_t smoothedTarget;  // tapDelay[4] times the smoother's weight of it
    int32_t smoothedDelay;
    Biquad voice7Eq;
    BiquadHistory voice7Hist;
};

void load_voices(VoiceBank& bank, const FxInstance* instance);
void store_voices(const VoiceBank& bank, FxInstance* instance);

// The eight taps of one frame, voices 0..3 and 4..7.
struct TapLanes {
    Float4 low, high;
};

namespace voice_lanes {

inline constexpr int kVoice4Lane = 0;  // in the high half
inline constexpr int kVoice7Lane = 3;

// Voice 4's LFO, its three waveforms weighted and summed with wrap-around,
// and its base delay, gliding to its target through a one-pole smoother.
// Its three weighted waveforms and the smoother's kept part are one lane
// product, each lane as the scalar q31_mul; the target's part does not change
// within a block and is formed once by load_voices.
struct Voice4 {
    int32_t lfo, delay;
};

[[gnu::always_inline]] inline Voice4 voice4_step(VoiceBank& bank, int32_t p, int32_t sine) {
    const Int4 shapes = {sine, (p >> 1) + 0x40000000, q31_abs(p), bank.smoothedDelay};
    const Int4 terms = q31_mul(shapes, bank.voice4Weights);
    bank.smoothedDelay = wrap_add(terms[3], bank.smoothedTarget);
    return {wrap_add(wrap_add(terms[0], terms[1]), terms[2]), bank.smoothedDelay};
}

// Linear interpolation between the samples whole + 1 and whole + 2 frames
// old on four lines. Each pair is read at once from the first sample's
// offset; the one pair that straddles the line's end (the first sample at
// size - 4, whose successor wraps to offset 0) takes its second sample from
// the line's start instead. That read runs 4 bytes past the line, still
// inside the delay memory: line 7 is followed by the Arena region.
[[gnu::always_inline]] inline Float4 read_taps(uint8_t* const* start, Int4 size, Int4 writeOffset,
                                               TapSplitLanes split) {
    const Int4 first = wrap_read_offset(writeOffset + 4 * split.whole, size);
    const float* const from[4] = {
        reinterpret_cast<const float*>(start[0] + static_cast<uint32_t>(first[0])),
        reinterpret_cast<const float*>(start[1] + static_cast<uint32_t>(first[1])),
        reinterpret_cast<const float*>(start[2] + static_cast<uint32_t>(first[2])),
        reinterpret_cast<const float*>(start[3] + static_cast<uint32_t>(first[3]))};
    Float4 a, b;
    load_pairs(from, a, b);
    const Int4 straddles = first == size - 4;
    if (any_lane(straddles)) {
        const Float4 lineStart = {first_sample(start[0]), first_sample(start[1]),
                                  first_sample(start[2]), first_sample(start[3])};
        b = select(straddles, lineStart, b);
    }
    return fma_lanes(b - a, split.weight, a);
}

}  // namespace voice_lanes

// Where the eight voices read in one frame: each half's tap positions, split
// into whole samples and interpolation weights.
struct VoiceSweep {
    TapSplitLanes half[2];
};

// One frame of the LFOs and delays: advances the phases and voice 4's
// smoother and returns where the voices read. It depends on no sample, so the
// main loop sweeps the whole block ahead of the taps, and the taps' frames do
// not wait on this chain of integer products.
[[gnu::always_inline]] inline VoiceSweep sweep_step(VoiceBank& bank) {
    using namespace voice_lanes;
    bank.lfoPhase[0] = wrap_add(bank.lfoPhase[0], bank.lfoRate[0]);
    bank.lfoPhase[1] = wrap_add(bank.lfoPhase[1], bank.lfoRate[1]);
    // Voices 0..3 sweep with the parabolic sine alone, never negative; voice
    // 4's mixed LFO can be, so the high half takes the general product.
    const Int4 lowSine = parabolic_sine(bank.lfoPhase[0]);
    const Int4 lowPosition = tap_position_of_sine(bank.tapDelay[0], lowSine, bank.lfoDepth[0]);

    Int4 lfo = parabolic_sine(bank.lfoPhase[1]);
    Int4 delay = bank.tapDelay[1];
    const Voice4 voice4 = voice4_step(bank, bank.lfoPhase[1][kVoice4Lane], lfo[kVoice4Lane]);
    lfo[kVoice4Lane] = voice4.lfo;
    delay[kVoice4Lane] = voice4.delay;
    const Int4 highPosition = tap_position(delay, lfo, bank.lfoDepth[1]);
    return {split_position(lowPosition), split_position(highPosition)};
}

// Four voices' taps, scaled by the common gain.
[[gnu::always_inline]] inline Float4 voice_taps(const CombLineLanes& lines,
                                                const Int4 (&writeOffset)[2], int half,
                                                TapSplitLanes split, Float4 gain) {
    return voice_lanes::read_taps(&lines.start[4 * half], lines.size[half], writeOffset[half],
                                  split) *
           gain;
}

// One frame of all eight voices, where the sweep put them: returns their taps
// (voice 7 filtered) and adds them into the frame's stereo sum, voice 0 first.
[[gnu::always_inline]] inline TapLanes voices_step(VoiceBank& bank, const CombLineLanes& lines,
                                                   const Int4 (&writeOffset)[2], Float4 gain,
                                                   const VoiceSweep& sweep, StereoPair& sum) {
    using namespace voice_lanes;
    const Float4 low = voice_taps(lines, writeOffset, 0, sweep.half[0], gain);
    Float4 high = voice_taps(lines, writeOffset, 1, sweep.half[1], gain);

    const float y7 = high[kVoice7Lane];
    const float y7Filtered = biquad_x2_x1_y1_y2_x(bank.voice7Eq, bank.voice7Hist, y7);
    bank.voice7Hist.push(y7, y7Filtered);
    high[kVoice7Lane] = y7Filtered;

    // Left and right as one two-lane chain, each pan product fused into the
    // running sum in voice order; the first step adds to +0 as the scalar
    // chain does.
    Float4 chain = {};
    chain = fma_lanes(broadcast<0>(low), bank.pan[0], chain);
    chain = fma_lanes(broadcast<1>(low), bank.pan[1], chain);
    chain = fma_lanes(broadcast<2>(low), bank.pan[2], chain);
    chain = fma_lanes(broadcast<3>(low), bank.pan[3], chain);
    chain = fma_lanes(broadcast<0>(high), bank.pan[4], chain);
    chain = fma_lanes(broadcast<1>(high), bank.pan[5], chain);
    chain = fma_lanes(broadcast<2>(high), bank.pan[6], chain);
    chain = fma_lanes(broadcast<3>(high), bank.pan[7], chain);
    sum = {chain[0], chain[1]};
    return {low, high};
}

SPINDRIFT_ISA_END
