// Fixed-point helpers: Q31 values (v / 2^31) in signed 32-bit integers, with
// 64-bit products. Their lane forms are in q31_lanes.h; the helpers marked
// as test twins serve only as the scalar forms their lanes are tested
// against, the module itself running the lanes.
#pragma once

#include <cstdint>

#include "isa.h"

SPINDRIFT_ISA_BEGIN

inline constexpr int32_t kQ31Min = INT32_MIN;
inline constexpr int32_t kQ31Max = INT32_MAX;

// 32-bit sums and differences that wrap instead of overflowing.
inline constexpr int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// A test twin.
inline constexpr int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// |a| with INT32_MIN left as it is. A test twin.
inline constexpr int32_t wrap_abs(int32_t a) { return a < 0 ? wrap_sub(0, a) : a; }

// (-1) * (-1) is the one product that does not fit; it saturates.
inline constexpr int32_t q31_mul(int32_t a, int32_t b) {
    if (a == kQ31Min && b == kQ31Min) return kQ31Max;
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 31);
}

// A test twin.
inline constexpr int32_t q31_abs(int32_t a) {
    if (a == kQ31Min) return kQ31Max;
    return a < 0 ? -a : a;
}

// Used by parabolic_sine only, a test twin.
inline constexpr int32_t q31_add_sat(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > kQ31Max) return kQ31Max;
    if (sum < kQ31Min) return kQ31Min;
    return static_cast<int32_t>(sum);
}

// 1/2 + 2T(1 - |T|) with T = |p| - 1/2: a parabola through (1 - cos(pi p)) / 2,
// 0 at phase 0 and 0x7FFFFFFE at half a cycle. A test twin.
inline constexpr int32_t parabolic_sine(int32_t p) {
    const int32_t a = q31_abs(p);
    const int32_t t = a - 0x40000000;
    const int32_t u = wrap_abs(t);  // t > INT32_MIN
    const int32_t q = static_cast<int32_t>((static_cast<int64_t>(kQ31Max - u) * t) >> 31);
    return q31_add_sat(2 * q, 0x40000000);
}

SPINDRIFT_ISA_END
