// A fused multiply-add in plain double arithmetic, for x86_64 CPUs without
// FMA3: the float product is exact in double, and the sum is rounded to odd
// (its last bit set when it is inexact) so that rounding it to float rounds
// the exact value once, as the fused instruction does.
#pragma once

#include <bit>
#include <cstdint>

inline float soft_fmaf(float a, float b, float c) {
    const double product = static_cast<double>(a) * static_cast<double>(b);
    const double sum = product + static_cast<double>(c);
    // The sum's rounding error (Knuth's two-sum); NaN when the sum is not
    // finite, and then neither comparison holds.
    const double back = sum - product;
    const double error = (product - (sum - back)) + (static_cast<double>(c) - back);
    uint64_t bits = std::bit_cast<uint64_t>(sum);
    if ((error < 0.0 || error > 0.0) && (bits & 1) == 0) {
        // The odd neighbour on the exact value's side: away from zero when
        // the error has the sum's sign.
        bits += (error > 0.0) == (sum > 0.0) ? 1 : -1;
    }
    return static_cast<float>(std::bit_cast<double>(bits));
}
