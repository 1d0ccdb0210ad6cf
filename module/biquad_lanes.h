// The filter sections of biquad.h on four lanes, one section's state per
// lane, each summing in its scalar twin's order (the same name) and giving
// its bits in every lane.
#pragma once

#include "biquad.h"
#include "isa.h"
#include "lanes.h"

SPINDRIFT_ISA_BEGIN

// Which lanes of a section's output anything reads: all four, or lanes 0
// and 1 alone, which the software fmadd works out as one half.
enum class SectionLanes { kAll, kLowPair };

template <SectionLanes kLanes>
[[gnu::always_inline]] inline Float4 section_fmadd(Float4 a, Float4 b, Float4 c) {
    if constexpr (kLanes == SectionLanes::kLowPair) return fmadd_repeated_pair(a, b, c);
    else return fmadd(a, b, c);
}

struct FirstOrderLanes {
    Float4 b0, b1, a1;
};

template <SectionLanes kLanes = SectionLanes::kAll>
SPINDRIFT_SECTION_INLINE Float4 first_order_y1_x1_x(const FirstOrderLanes& c, Float4 x1, Float4 y1,
                                                    Float4 x) {
    const Float4 t = y1 * c.a1;
    return section_fmadd<kLanes>(x, c.b0, section_fmadd<kLanes>(x1, c.b1, t));
}

struct BiquadLanes {
    Float4 b0, b1, b2, a1, a2;
};

// One section's coefficients in every lane.
inline BiquadLanes splat(const Biquad& c) {
    return {splat(c.b0), splat(c.b1), splat(c.b2), splat(c.a1), splat(c.a2)};
}

using BiquadHistoryLanes = BiquadHistoryOf<Float4>;

SPINDRIFT_SECTION_INLINE Float4 biquad_y1_x1_x_x2_y2(const BiquadLanes& c,
                                                     const BiquadHistoryLanes& h, Float4 x) {
    return fused_run([&](auto& fma) __attribute__((always_inline)) {
        Float4 t = h.y1 * c.a1;
        t = fma(h.x1, c.b1, t);
        t = fma(x, c.b0, t);
        t = fma(h.x2, c.b2, t);
        return fma(h.y2, c.a2, t);
    });
}

template <SectionLanes kLanes = SectionLanes::kAll>
SPINDRIFT_SECTION_INLINE Float4 biquad_y1_x1_x2_y2_x(const BiquadLanes& c,
                                                     const BiquadHistoryLanes& h, Float4 x) {
    Float4 t = h.y1 * c.a1;
    t = section_fmadd<kLanes>(h.x1, c.b1, t);
    t = section_fmadd<kLanes>(h.x2, c.b2, t);
    t = section_fmadd<kLanes>(h.y2, c.a2, t);
    return section_fmadd<kLanes>(x, c.b0, t);
}

SPINDRIFT_ISA_END
