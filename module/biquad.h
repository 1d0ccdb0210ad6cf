// Direct-form-I filter sections, second and first order. The a-terms are
// added (the slots hold the negated denominator), and each section has a
// fixed accumulation order; the function names list the terms in the order
// they are summed, the first a plain product, every later one fused. Their
// lane forms, of the same names, are in biquad_lanes.h.
#pragma once

#include "fma.h"
#include "fx_instance.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

struct Biquad {
    float b0, b1, b2, a1, a2;
};

// A section's last two inputs and outputs: one section's in float, the lane
// forms' (BiquadHistoryLanes) one per lane.
template <class T>
struct BiquadHistoryOf {
    T x1, x2, y1, y2;

    void push(T x, T y) {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
};
using BiquadHistory = BiquadHistoryOf<float>;

// The order of the input conditioning's section A and the output
// equaliser's section 1, which run its lane form (filter_lanes.h); a test twin.
SPINDRIFT_SECTION_INLINE float biquad_y1_x1_x_x2_y2(const Biquad& c, const BiquadHistory& h,
                                                    float x) {
    float t = h.y1 * c.a1;
    t = fmadd(h.x1, c.b1, t);
    t = fmadd(x, c.b0, t);
    t = fmadd(h.x2, c.b2, t);
    return fmadd(h.y2, c.a2, t);
}

// The order of the input conditioning's section B and the output
// equaliser's sections 2 and 3, which run its lane form; a test twin.
SPINDRIFT_SECTION_INLINE float biquad_y1_x1_x2_y2_x(const Biquad& c, const BiquadHistory& h,
                                                    float x) {
    float t = h.y1 * c.a1;
    t = fmadd(h.x1, c.b1, t);
    t = fmadd(h.x2, c.b2, t);
    t = fmadd(h.y2, c.a2, t);
    return fmadd(x, c.b0, t);
}

// Voice 7's filter and the Arena's tone filter; Coefficients a Biquad or a
// BlockX2Biquad.
template <class Coefficients>
SPINDRIFT_SECTION_INLINE float biquad_x2_x1_y1_y2_x(const Coefficients& c, const BiquadHistory& h,
                                                    float x) {
    float t = h.x2 * c.b2;
    t = fmadd(h.x1, c.b1, t);
    t = fmadd(h.y1, c.a1, t);
    t = fmadd(h.y2, c.a2, t);
    return fmadd(x, c.b0, t);
}

// Voice 7's coefficients, which stay the same through a block: where fmadd
// is software, those biquad_x2_x1_y1_y2_x fuses as CoefficientScalar.
#if defined(__aarch64__) || defined(__FMA__)
using BlockX2Biquad = Biquad;
inline BlockX2Biquad block_x2_biquad(const Biquad& c) { return c; }
#else
struct BlockX2Biquad {
    CoefficientScalar b0, b1;
    float b2;  // in a plain product
    CoefficientScalar a1, a2;
};
inline BlockX2Biquad block_x2_biquad(const Biquad& c) {
    using fma_detail::widened;
    return {{widened(c.b0)}, {widened(c.b1)}, c.b2, {widened(c.a1)}, {widened(c.a2)}};
}
#endif

// First-order sections: one order serves the Arena's high-pass and shelf and
// the feedback network's damping, y = fmadd(x, b0, fmadd(x1, b1, y1 * a1)).
struct FirstOrder {
    float b0, b1, a1;
};

struct FirstOrderHistory {
    float x1, y1;

    void push(float x, float y) {
        x1 = x;
        y1 = y;
    }
};

SPINDRIFT_SECTION_INLINE float first_order_y1_x1_x(const FirstOrder& c, const FirstOrderHistory& h,
                                                   float x) {
    const float t = h.y1 * c.a1;
    return fmadd(x, c.b0, fmadd(h.x1, c.b1, t));
}

// Coefficients from five parameter slots (b0, b1, b2, a1, a2).
inline Biquad load_biquad(const FxSlot* params, int slot) {
    return {params[slot + eq::b0].f, params[slot + eq::b1].f, params[slot + eq::b2].f,
            params[slot + eq::a1].f, params[slot + eq::a2].f};
}

// Histories in four state slots (x1, x2, y1, y2).
inline BiquadHistory load_history(const FxSlot* state, int slot) {
    return {state[slot + hist::x1].f, state[slot + hist::x2].f, state[slot + hist::y1].f,
            state[slot + hist::y2].f};
}

inline void store_history(FxSlot* state, int slot, const BiquadHistory& h) {
    state[slot + hist::x1].f = h.x1;
    state[slot + hist::x2].f = h.x2;
    state[slot + hist::y1].f = h.y1;
    state[slot + hist::y2].f = h.y2;
}

// A first-order section's coefficients from three parameter slots (b0, b1, a1).
inline FirstOrder load_first_order(const FxSlot* params, int slot) {
    return {params[slot + eq1::b0].f, params[slot + eq1::b1].f, params[slot + eq1::a1].f};
}

// Its history in two state slots (x1, y1).
inline FirstOrderHistory load_first_order_history(const FxSlot* state, int slot) {
    return {state[slot + hist1::x1].f, state[slot + hist1::y1].f};
}

inline void store_first_order_history(FxSlot* state, int slot, const FirstOrderHistory& h) {
    state[slot + hist1::x1].f = h.x1;
    state[slot + hist1::y1].f = h.y1;
}

SPINDRIFT_ISA_END
