// The eight particle voices: LFO-swept, interpolated read taps on the comb
// lines, panned into the frame's stereo sum. Their sweep runs on all eight
// lanes at once, their taps as two halves of four, voices 0..3 and 4..7;
// voice 4's LFO and smoother and voice 7's filter are computed on their own
// and take their lanes' places.
#pragma once

#include <cstdint>

#include "biquad.h"
#include "block.h"
#include "comb_line_lanes.h"
#include "comb_lines.h"
#include "fx_instance.h"
#include "isa.h"
#include "lanes.h"
#include "q31_lanes.h"
#include "tap_lanes.h"

SPINDRIFT_ISA_BEGIN

// The voices' slots for one block. The main loop calls no host service, so
// they are read once at entry; phases, voice 4's smoother and voice 7's
// filter history go back to their slots after the loop.
struct VoiceBank {
    Int8 tapDelay;
    Int8 lfoRate;
    Int8 lfoPhase;
    Int8 lfoDepth;
    CoefficientLanes pan[kCombCount];  // (left, right, left, right) of each voice
    // Voice 4's weights of its parabolic sine, rising saw and triangle, and
    // its delay smoother's weight of the previous value.
    int32_t sineWeight, sawWeight, triangleWeight;
    int32_t smoothKeep;
    int32_t smoothedTarget;  // tapDelay[4] times the smoother's weight of it
    int32_t smoothedDelay;
    BlockX2Biquad voice7Eq;
    BiquadHistory voice7Hist;
};

void load_voices(VoiceBank& bank, const FxInstance* instance);
void store_voices(const VoiceBank& bank, FxInstance* instance);

// The eight taps of one frame, voices 0..3 and 4..7.
struct TapLanes {
    Float4 low, high;
};

namespace voice_lanes {

inline constexpr int kVoice7Lane = 3;  // in the high half

// Voice 4's LFO: its three waveforms weighted and summed with wrap-around,
// each lane as the scalar form, for as many frames as V has lanes (lane i
// holds frame i's phase).
template <IntLanes V>
[[gnu::always_inline]] inline V voice4_lfo(const VoiceBank& bank, V phase) {
    const V sine = q31_mul(parabolic_sine(phase), splat<V>(bank.sineWeight));
    const V saw = q31_mul((phase >> 1) + 0x40000000, splat<V>(bank.sawWeight));
    const V triangle = q31_mul(q31_abs(phase), splat<V>(bank.triangleWeight));
    // Wrapping sums do not depend on their order.
    return wrap_add(wrap_add(sine, saw), triangle);
}

// Voice 4's base delay, gliding to its target through a one-pole smoother:
// the sweep's one chain from frame to frame, in scalar registers. The
// target's part does not change within a block and is formed once by
// load_voices.
[[gnu::always_inline]] inline int32_t voice4_delay(VoiceBank& bank) {
    bank.smoothedDelay =
        wrap_add(q31_mul(bank.smoothedDelay, bank.smoothKeep), bank.smoothedTarget);
    return bank.smoothedDelay;
}

// Linear interpolation between two neighbouring samples on four lines, the
// first at `first` (byte offsets the sweep worked out). Each pair is read at
// once from the first sample's offset; a pair that straddles the line's end
// (the first sample its last, whose successor wraps to offset 0) takes its
// second sample from the line's start instead. That read runs 4 bytes past
// the line, still inside the delay memory: line 7 is followed by the Arena
// region.
[[gnu::always_inline]] inline Float4 read_taps(uint8_t* const* start, const int32_t* first,
                                               Float4 weight, uint32_t straddles, Int4 lastSample) {
    const float* const from[4] = {
        reinterpret_cast<const float*>(start[0] + static_cast<uint32_t>(first[0])),
        reinterpret_cast<const float*>(start[1] + static_cast<uint32_t>(first[1])),
        reinterpret_cast<const float*>(start[2] + static_cast<uint32_t>(first[2])),
        reinterpret_cast<const float*>(start[3] + static_cast<uint32_t>(first[3]))};
    Float4 a, b;
    load_pairs(from, a, b);
    if (straddles) {
        const Float4 lineStart = {first_sample(start[0]), first_sample(start[1]),
                                  first_sample(start[2]), first_sample(start[3])};
        b = select(load_lanes(first) == lastSample, lineStart, b);
    }
    return fmadd(b - a, weight, a);
}

}  // namespace voice_lanes

// Where one frame's voices read and the network writes, all of which
// depends on no sample: each tap's first sample (whole + 1 frames old) and
// each line's next write as byte offsets into the lines, the taps'
// interpolation weights, and whether any tap's pair straddles its line's end.
struct alignas(32) VoiceSweep {
    int32_t tapOffset[kCombCount];
    int32_t writeOffset[kCombCount];
    float weight[kCombCount];
    uint32_t straddles;  // nonzero when one does
};

// The voices' sweep depends on no sample, so the main loop runs it for the
// whole block ahead of the taps, in two passes: the LFOs, then the delays and
// where the taps read and the lines are written. Each pass is a short chain
// per frame, so the frames overlap; one pass would be one long chain of
// integer products per frame.

// Voice 4's LFO for every frame of the block, before the sweep's passes. Its
// phase moves by the same rate every frame, so frame j's phase is the entry
// phase plus j + 1 rates, wrapping: the frames need no chain and run side by
// side in the widest lanes.
[[gnu::always_inline]] inline void voice4_lfo_block(const VoiceBank& bank,
                                                    int32_t (&lfo)[kBlockFrames]) {
    using V = WidestIntLanes;
    constexpr int kFrames = sizeof(V) / sizeof(int32_t);
    const uint32_t entryPhase = static_cast<uint32_t>(high_half(bank.lfoPhase)[0]);
    const uint32_t rate = static_cast<uint32_t>(high_half(bank.lfoRate)[0]);
    V phase;
    for (int i = 0; i < kFrames; ++i)
        phase[i] = static_cast<int32_t>(entryPhase + static_cast<uint32_t>(i + 1) * rate);
    const V step = splat<V>(static_cast<int32_t>(static_cast<uint32_t>(kFrames) * rate));
    for (int j = 0; j < kBlockFrames; j += kFrames) {
        const V frames = voice_lanes::voice4_lfo(bank, phase);
        __builtin_memcpy(&lfo[j], &frames, sizeof frames);
        phase = wrap_add(phase, step);
    }
}

// One frame of the LFOs: advances the phases; voice 4's LFO comes from
// voice4_lfo_block.
[[gnu::always_inline]] inline Int8 lfo_step(VoiceBank& bank, int32_t voice4Lfo) {
    bank.lfoPhase = wrap_add(bank.lfoPhase, bank.lfoRate);
    return with_lane4(parabolic_sine(bank.lfoPhase), splat(voice4Lfo));
}

// How far back the block's taps read, each voice's least and most split
// position over its frames (TapSplitOf::scaled, whole samples in its high
// half): a tap whose first sample is whole + 1 frames old reads no sample
// that an earlier frame of the block wrote while whole is at least
// kBlockFrames - 1 and at most its line's length - 2 (past that the pair
// would reach the sample written a frame ago, a line's length back).
struct TapReach {
    Int8 least = splat8(INT32_MAX);
    Int8 most = splat8(0);
};

// Whether every tap of the block reads only samples from before the block,
// so that the lines may be written after the main loop.
inline bool taps_precede_block(const TapReach& reach, const CombLineLanes& lines) {
    const auto tooNear = [](Int4 least, Int4 most, Int4 lastSample) {
        return ((least >> 16) < kBlockFrames - 1) | (((most >> 16) << 2) >= lastSample);
    };
    return !any_lane(
        tooNear(low_half(reach.least), low_half(reach.most), low_half(lines.lastSample)) |
        tooNear(high_half(reach.least), high_half(reach.most), high_half(lines.lastSample)));
}

// One frame of the delays, swept by the frame's LFOs: advances voice 4's
// smoother and the lines' write offsets (writeOffset, where the previous
// frame wrote) and puts where the frame reads and writes into sweep. Where
// kReach asks, it widens reach by the frame's taps instead of storing the
// write offset, which only frame-by-frame writes read (sweep_write_offsets).
template <bool kReach>
[[gnu::always_inline]] inline void sweep_step(VoiceBank& bank, const CombLineLanes& lines,
                                              Int8& writeOffset, Int8 lfo, VoiceSweep& sweep,
                                              TapReach& reach) {
    const Int8 delay = with_lane4(bank.tapDelay, splat(voice_lanes::voice4_delay(bank)));
    const TapSplitOf<Int8> split = split_position(tap_position(delay, lfo, bank.lfoDepth));
    if constexpr (kReach) {
        reach.least = least_of(reach.least, split.scaled);
        reach.most = most_of(reach.most, split.scaled);
    }
    store_lanes8(sweep.weight, split.weight);
    const Int8 first = wrap_read_offset(offset_by_split(writeOffset, split.scaled), lines.size);
    store_lanes8(sweep.tapOffset, first);
    sweep.straddles = any_equal(first, lines.lastSample);
    writeOffset = step_write_offset(writeOffset, lines.size);
    if constexpr (!kReach) store_lanes8(sweep.writeOffset, writeOffset);
}

// Every frame's write offsets, from the lines' at the block's entry, for a
// sweep that left them out.
inline void sweep_write_offsets(const CombLineLanes& lines, Int8 writeOffset,
                                VoiceSweep (&sweep)[kBlockFrames]) {
    for (VoiceSweep& frame : sweep) {
        writeOffset = step_write_offset(writeOffset, lines.size);
        store_lanes8(frame.writeOffset, writeOffset);
    }
}

// Four voices' taps, scaled by the common gain.
[[gnu::always_inline]] inline Float4 voice_taps(const CombLineLanes& lines, const VoiceSweep& sweep,
                                                int half, Float4 gain) {
    const Int4 lastSample = half == 0 ? low_half(lines.lastSample) : high_half(lines.lastSample);
    return voice_lanes::read_taps(&lines.start[4 * half], &sweep.tapOffset[4 * half],
                                  load_lanes(&sweep.weight[4 * half]), sweep.straddles,
                                  lastSample) *
           gain;
}

// One frame of all eight voices, where the sweep put them: returns their taps,
// voice 7 filtered.
[[gnu::always_inline]] inline TapLanes voices_step(VoiceBank& bank, const CombLineLanes& lines,
                                                   Float4 gain, const VoiceSweep& sweep) {
    using namespace voice_lanes;
    const Float4 low = voice_taps(lines, sweep, 0, gain);
    Float4 high = voice_taps(lines, sweep, 1, gain);

    const float y7 = high[kVoice7Lane];
    const float y7Filtered = biquad_x2_x1_y1_y2_x(bank.voice7Eq, bank.voice7Hist, y7);
    bank.voice7Hist.push(y7, y7Filtered);
    high[kVoice7Lane] = y7Filtered;
    return {low, high};
}

// A frame's taps panned into its stereo sum, voice 0 first: left and right
// as one two-lane chain (in lanes 0 and 1, repeated in lanes 2 and 3), each
// pan product fused into the running sum in voice order; the first step adds
// to +0 as the scalar chain does.
[[gnu::always_inline]] inline Float4 stereo_sum(const VoiceBank& bank, const TapLanes& taps) {
    const Float4 low = taps.low, high = taps.high;
    return fused_run([&](auto& fma) __attribute__((always_inline)) {
        const auto c0 = fma.first_pair(broadcast<0>(low), bank.pan[0], Float4{});
        const auto c1 = fma.first_pair(broadcast<1>(low), bank.pan[1], c0);
        const auto c2 = fma.first_pair(broadcast<2>(low), bank.pan[2], c1);
        const auto c3 = fma.first_pair(broadcast<3>(low), bank.pan[3], c2);
        const auto c4 = fma.first_pair(broadcast<0>(high), bank.pan[4], c3);
        const auto c5 = fma.first_pair(broadcast<1>(high), bank.pan[5], c4);
        const auto c6 = fma.first_pair(broadcast<2>(high), bank.pan[6], c5);
        return Float4(fma.first_pair(broadcast<3>(high), bank.pan[7], c6));
    });
}

SPINDRIFT_ISA_END
