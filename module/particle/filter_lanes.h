// The input conditioning and the output equaliser share one set of lanes:
// the equaliser's left and right in lanes 0 and 1 of its sections 1 to 3, and
// the conditioning's sections A and B in lane 2 of sections 1 and 2, whose
// sums run in the same orders (A and 1 sum the input third, B, 2 and 3 last)
// and which chain the same way, each section's output the next one's input.
// Lane 3, and lane 2 of section 3, have zero coefficients; nothing reads
// what they compute, and section 3 computes them only where that costs
// nothing (SectionLanes::kLowPair).
#pragma once

#include "biquad.h"
#include "biquad_lanes.h"
#include "isa.h"
#include "lanes.h"

SPINDRIFT_ISA_BEGIN

namespace filter_lanes {
inline constexpr int kLeft = 0;
inline constexpr int kRight = 1;
inline constexpr int kConditioning = 2;
inline constexpr int kSections = 3;
}  // namespace filter_lanes

struct FilterLanes {
    BiquadLanes coefficients[filter_lanes::kSections];
    BiquadHistoryLanes history[filter_lanes::kSections];
};

// One lane of a section: its coefficients and history, as scalar sections hold them.
inline void set_lane(FilterLanes& lanes, int section, int lane, const Biquad& c,
                     const BiquadHistory& h) {
    BiquadLanes& cl = lanes.coefficients[section];
    BiquadHistoryLanes& hl = lanes.history[section];
    cl.b0[lane] = c.b0, cl.b1[lane] = c.b1, cl.b2[lane] = c.b2, cl.a1[lane] = c.a1,
    cl.a2[lane] = c.a2;
    hl.x1[lane] = h.x1, hl.x2[lane] = h.x2, hl.y1[lane] = h.y1, hl.y2[lane] = h.y2;
}

inline BiquadHistory lane_history(const FilterLanes& lanes, int section, int lane) {
    const BiquadHistoryLanes& h = lanes.history[section];
    return {h.x1[lane], h.x2[lane], h.y1[lane], h.y2[lane]};
}

// A frame through the sections: the conditioned mono input, and the
// equalised voices' sum in lanes 0 and 1.
struct FilteredFrame {
    float conditioned;
    Float4 equalised;
};

// Which lanes a frame moves on. The main loop runs the equaliser two frames
// behind the conditioning: its first two frames move the conditioning alone,
// and two more frames after it the equaliser alone.
enum class FilterAdvance { kAll, kConditioning, kEqualiser };

template <FilterAdvance kAdvance>
[[gnu::always_inline]] inline void advance(BiquadHistoryLanes& h, Float4 x, Float4 y) {
    BiquadHistoryLanes next = h;
    next.push(x, y);
    if constexpr (kAdvance == FilterAdvance::kAll) {
        h = next;
    } else {
        using namespace filter_lanes;
        Int4 mask = {};
        if constexpr (kAdvance == FilterAdvance::kConditioning) mask[kConditioning] = -1;
        else mask[kLeft] = mask[kRight] = -1;
        h = {select(mask, next.x1, h.x1), select(mask, next.x2, h.x2), select(mask, next.y1, h.y1),
             select(mask, next.y2, h.y2)};
    }
}

// sum holds the voices' left and right in lanes 0 and 1; mono is the
// frame's mono input for the conditioning.
template <FilterAdvance kAdvance = FilterAdvance::kAll>
[[gnu::always_inline]] inline FilteredFrame filter_frame(FilterLanes& lanes, Float4 sum,
                                                         float mono) {
    using namespace filter_lanes;
    const Float4 x = {sum[kLeft], sum[kRight], mono, 0.0f};
    const Float4 y1 = biquad_y1_x1_x_x2_y2(lanes.coefficients[0], lanes.history[0], x);
    advance<kAdvance>(lanes.history[0], x, y1);
    const Float4 y2 = biquad_y1_x1_x2_y2_x(lanes.coefficients[1], lanes.history[1], y1);
    advance<kAdvance>(lanes.history[1], y1, y2);
    const Float4 y3 =
        biquad_y1_x1_x2_y2_x<SectionLanes::kLowPair>(lanes.coefficients[2], lanes.history[2], y2);
    advance<kAdvance>(lanes.history[2], y2, y3);
    return {y2[kConditioning], y3};
}

SPINDRIFT_ISA_END
