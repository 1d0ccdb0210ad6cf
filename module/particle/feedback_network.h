// The feedback network: one new sample per comb line and frame, from the
// conditioned input and the voices' taps, chained from line 0 upwards. It
// runs in line lanes, lines 0..3 and 4..7: lane k computes line k's value.
#pragma once

#include <cstdint>

#include "biquad_lanes.h"
#include "comb_line_lanes.h"
#include "comb_lines.h"
#include "fx_instance.h"
#include "isa.h"
#include "lanes.h"
#include "voices.h"

SPINDRIFT_ISA_BEGIN

inline constexpr int kDampCount = kCombCount - 1;  // lines 1..7 are damped

// The network's fixed coefficients and its histories for one block; the
// damping histories go back to their slots after the loop. Lane k belongs
// to line k; line 0 has no neighbour gain and no damping, its lanes hold 0.
struct FeedbackNetwork {
    Float4 neighbourGain[2];  // line k + 1's weight of the neighbour below its lower tap
    FirstOrderLanes damping;
    Float4 dampX[2], dampY[2];
};

void load_network(FeedbackNetwork& net, const FxInstance* instance);
void store_network(const FeedbackNetwork& net, FxInstance* instance);

namespace network_lanes {

// Lanes of the lines that take a value of their own instead of the common sum.
inline constexpr int kLine0 = 0;  // in the low half
inline constexpr int kLine1 = 1;  // in the low half
inline constexpr int kLine7 = 3;  // in the high half

// Line k's value before damping, from its own tap v[k] through the coupling,
// its lower tap v[k - 1] and that tap's lower neighbour v[k - 2] (for line 1
// the input) through the neighbour gain. Each line sums in its own order:
//   line 0:       fmadd(v[0], coupling, input), not damped
//   line 1:       fmadd(input, c, fmadd(coupling, v[1], v[0]))
//   lines 2..6:   fmadd(v[k - 2], c, coupling x v[k]) + v[k - 1]
//   line 7:       fmadd(coupling, v[7], fmadd(v[5], c, v[6]))
// The lanes compute the common order of lines 2..6 and, beside it, the
// orders of lines 0, 1 and 7, each put into its own lane.
struct LineSums {
    Float4 low, high;
    Float4 line0;  // in lane 0
};

[[gnu::always_inline]] inline LineSums line_sums(const Float4 (&neighbourGain)[2],
                                                 const TapLanes& tap, float input,
                                                 Float4 coupling) {
    const Float4 own[2] = {tap.low, tap.high};
    const Float4 in = splat(input);
    // Each half's taps moved up by one and two lanes, the input below line 0.
    const Float4 lower[2] = {__builtin_shufflevector(in, tap.low, 3, 4, 5, 6),
                             __builtin_shufflevector(tap.low, tap.high, 3, 4, 5, 6)};
    const Float4 below[2] = {__builtin_shufflevector(in, tap.low, 2, 3, 4, 5),
                             __builtin_shufflevector(tap.low, tap.high, 2, 3, 4, 5)};

    Float4 commonLow = fmadd(below[0], neighbourGain[0], coupling * own[0]) + lower[0];
    Float4 commonHigh = fmadd(below[1], neighbourGain[1], coupling * own[1]) + lower[1];
    // Line 0 and line 1's inner sum, in lanes 0 and 1, then line 1 in lane 1;
    // line 7 in lane 3. Each chain is a run.
    struct FirstLines {
        Float4 coupledFirst, line1;
    };
    const FirstLines first = fused_run([&](auto& fma) __attribute__((always_inline)) {
        const auto coupledFirst = fma.first_pair(coupling, own[0], lower[0]);
        return FirstLines{Float4(coupledFirst),
                          Float4(fma.first_pair(below[0], neighbourGain[0], coupledFirst))};
    });
    const Float4 coupledFirst = first.coupledFirst, line1 = first.line1;
    const Float4 line7 = fused_run([&](auto& fma) __attribute__((always_inline)) {
        const auto inner = fma.second_pair(below[1], neighbourGain[1], lower[1]);
        return Float4(fma.second_pair(coupling, own[1], inner));
    });
    commonLow[kLine1] = line1[kLine1];
    commonHigh[kLine7] = line7[kLine7];
    return {commonLow, commonHigh, coupledFirst};
}

// First-order damping of four lines.
[[gnu::always_inline]] inline Float4 damp_lines(FeedbackNetwork& net, int half, Float4 x) {
    const Float4 y = first_order_y1_x1_x(net.damping, net.dampX[half], net.dampY[half], x);
    net.dampX[half] = x;
    net.dampY[half] = y;
    return y;
}

[[gnu::always_inline]] inline void write_half(const CombLineLanes& lines,
                                              const int32_t (&writeOffset)[kCombCount], int half,
                                              Float4 value) {
#pragma GCC unroll 4
    for (int lane = 0; lane < 4; ++lane) {
        const int line = 4 * half + lane;
        uint8_t* at = lines.start[line] + static_cast<uint32_t>(writeOffset[line]);
        *reinterpret_cast<float*>(at) = value[lane];
    }
}

}  // namespace network_lanes

// One frame's new sample of each line, lines 0..3 and 4..7.
struct LineValues {
    Float4 low, high;
};

// One frame: scales the frame's condInput by inputGain in place and mixes it
// with the voices' taps through the coupling gain into each line's new sample.
[[gnu::always_inline]] inline LineValues network_step(FeedbackNetwork& net, const TapLanes& tap,
                                                      float& condInput, float inputGain,
                                                      Float4 coupling) {
    using namespace network_lanes;
    const float input = condInput * inputGain;
    condInput = input;

    const LineSums sums = line_sums(net.neighbourGain, tap, input, coupling);
    Float4 low = damp_lines(net, 0, sums.low);
    low[kLine0] = sums.line0[kLine0];
    const Float4 high = damp_lines(net, 1, sums.high);
    return {low, high};
}

// A frame's samples into the lines, each at the offset the sweep moved its
// write to.
[[gnu::always_inline]] inline void write_lines(const CombLineLanes& lines,
                                               const int32_t (&writeOffset)[kCombCount],
                                               const LineValues& values) {
    network_lanes::write_half(lines, writeOffset, 0, values.low);
    network_lanes::write_half(lines, writeOffset, 1, values.high);
}

// A block's samples of the lines, kept while the main loop runs and written
// after it: frame j's in row kBlockFrames - 1 - j, since the write offsets
// move back one sample per frame, so that four rows of a line's lane run in
// the order of the line's memory.
struct BlockLineValues {
    Float4 low[kBlockFrames], high[kBlockFrames];

    [[gnu::always_inline]] void keep(int j, const LineValues& values) {
        low[kBlockFrames - 1 - j] = values.low;
        high[kBlockFrames - 1 - j] = values.high;
    }
};

// Writes a block's kept samples where the frames would have written them,
// from the lines' write offsets at the block's entry.
void write_block_lines(const CombLineLanes& lines, Int8 entryWriteOffset,
                       const BlockLineValues& values);

SPINDRIFT_ISA_END
