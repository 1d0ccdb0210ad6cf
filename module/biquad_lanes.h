// The filter sections of biquad.h on four lanes, one section's state per
// lane, each summing in its scalar twin's order (the same name) and giving
// its bits in every lane.
#pragma once

#include "biquad.h"
#include "isa.h"
#include "lanes.h"

SPINDRIFT_ISA_BEGIN

// Which lanes of a section's output anything reads: all four, or lanes 0
// and 1 alone, which the software fmadd works out as one half. Each section
// is one fused_run (lanes.h).
enum class SectionLanes { kAll, kLowPair };

template <SectionLanes kLanes, class Fma, class A, class B, class C>
[[gnu::always_inline]] inline auto section_fmadd(Fma& fma, const A& a, const B& b, const C& c) {
    if constexpr (kLanes == SectionLanes::kLowPair) return fma.first_pair(a, b, c);
    else return fma(a, b, c);
}

struct FirstOrderLanes {
    CoefficientLanes b0, b1;
    Float4 a1;  // in a plain product
};

template <SectionLanes kLanes = SectionLanes::kAll>
SPINDRIFT_SECTION_INLINE Float4 first_order_y1_x1_x(const FirstOrderLanes& c, Float4 x1, Float4 y1,
                                                    Float4 x) {
    return fused_run([&](auto& fma) __attribute__((always_inline)) {
        const auto t = section_fmadd<kLanes>(fma, x1, c.b1, y1 * c.a1);
        return Float4(section_fmadd<kLanes>(fma, x, c.b0, t));
    });
}

struct BiquadLanes {
    CoefficientLanes b0, b1, b2;
    Float4 a1;  // in a plain product
    CoefficientLanes a2;
};

// One section's coefficients in every lane.
inline BiquadLanes splat(const Biquad& c) {
    return {splat(c.b0), splat(c.b1), splat(c.b2), splat(c.a1), splat(c.a2)};
}

using BiquadHistoryLanes = BiquadHistoryOf<Float4>;

SPINDRIFT_SECTION_INLINE Float4 biquad_y1_x1_x_x2_y2(const BiquadLanes& c,
                                                     const BiquadHistoryLanes& h, Float4 x) {
    return fused_run([&](auto& fma) __attribute__((always_inline)) {
        const auto t1 = fma(h.x1, c.b1, h.y1 * c.a1);
        const auto t2 = fma(x, c.b0, t1);
        const auto t3 = fma(h.x2, c.b2, t2);
        return Float4(fma(h.y2, c.a2, t3));
    });
}

template <SectionLanes kLanes = SectionLanes::kAll>
SPINDRIFT_SECTION_INLINE Float4 biquad_y1_x1_x2_y2_x(const BiquadLanes& c,
                                                     const BiquadHistoryLanes& h, Float4 x) {
    // Captured by value: with references gcc's AArch64 block routine came
    // out some 60 instructions a block longer, for no reason of its own.
    return fused_run([=](auto& fma) __attribute__((always_inline)) {
        const auto t1 = section_fmadd<kLanes>(fma, h.x1, c.b1, h.y1 * c.a1);
        const auto t2 = section_fmadd<kLanes>(fma, h.x2, c.b2, t1);
        const auto t3 = section_fmadd<kLanes>(fma, h.y2, c.a2, t2);
        return Float4(section_fmadd<kLanes>(fma, x, c.b0, t3));
    });
}

SPINDRIFT_ISA_END
