// The filter sections of biquad.h on four lanes, one section's state per
// lane, each summing in its scalar twin's order (the same name) and giving
// its bits in every lane.
#pragma once

#include "biquad.h"
#include "isa.h"
#include "lanes.h"

SPINDRIFT_ISA_BEGIN

struct FirstOrderLanes {
    Float4 b0, b1, a1;
};

SPINDRIFT_SECTION_INLINE Float4 first_order_y1_x1_x(const FirstOrderLanes& c, Float4 x1, Float4 y1,
                                                    Float4 x) {
    const Float4 t = y1 * c.a1;
    return fmadd(x, c.b0, fmadd(x1, c.b1, t));
}

struct BiquadLanes {
    Float4 b0, b1, b2, a1, a2;
};

// One section's coefficients in every lane.
inline BiquadLanes splat(const Biquad& c) {
    return {splat(c.b0), splat(c.b1), splat(c.b2), splat(c.a1), splat(c.a2)};
}

struct BiquadHistoryLanes {
    Float4 x1, x2, y1, y2;

    void push(Float4 x, Float4 y) {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
};

SPINDRIFT_SECTION_INLINE Float4 biquad_y1_x1_x_x2_y2(const BiquadLanes& c,
                                                     const BiquadHistoryLanes& h, Float4 x) {
    Float4 t = h.y1 * c.a1;
    t = fmadd(h.x1, c.b1, t);
    t = fmadd(x, c.b0, t);
    t = fmadd(h.x2, c.b2, t);
    return fmadd(h.y2, c.a2, t);
}

SPINDRIFT_SECTION_INLINE Float4 biquad_y1_x1_x2_y2_x(const BiquadLanes& c,
                                                     const BiquadHistoryLanes& h, Float4 x) {
    Float4 t = h.y1 * c.a1;
    t = fmadd(h.x1, c.b1, t);
    t = fmadd(h.x2, c.b2, t);
    t = fmadd(h.y2, c.a2, t);
    return fmadd(x, c.b0, t);
}

SPINDRIFT_ISA_END
