// Fixed-point helpers of the particle voices: Q31 values (v / 2^31) and
// 16.16 delay positions in signed 32-bit integers, with 64-bit products.
#pragma once

#include <bit>
#include <cstdint>

#include "isa.h"

SPINDRIFT_ISA_BEGIN

inline constexpr int32_t kQ31Min = INT32_MIN;
inline constexpr int32_t kQ31Max = INT32_MAX;

// 32-bit sums and differences that wrap instead of overflowing.
inline constexpr int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline constexpr int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// (-1) * (-1) is the one product that does not fit; it saturates.
inline constexpr int32_t q31_mul(int32_t a, int32_t b) {
    if (a == kQ31Min && b == kQ31Min) return kQ31Max;
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 31);
}

inline constexpr int32_t q31_abs(int32_t a) {
    if (a == kQ31Min) return kQ31Max;
    return a < 0 ? -a : a;
}

inline constexpr int32_t q31_add_sat(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > kQ31Max) return kQ31Max;
    if (sum < kQ31Min) return kQ31Min;
    return static_cast<int32_t>(sum);
}

// 1/2 + 2T(1 - |T|) with T = |p| - 1/2: a parabola through (1 - cos(pi p)) / 2,
// 0 at phase 0 and 0x7FFFFFFE at half a cycle.
inline constexpr int32_t parabolic_sine(int32_t p) {
    const int32_t a = q31_abs(p);
    const int32_t t = a - 0x40000000;
    const int32_t u = t < 0 ? -t : t;
    const int32_t q = static_cast<int32_t>((static_cast<int64_t>(kQ31Max - u) * t) >> 31);
    return q31_add_sat(2 * q, 0x40000000);
}

// Negative positions (a depth above the base delay) read the newest sample.
inline constexpr int32_t tap_position(int32_t delay, int32_t lfo, int32_t depth) {
    const int32_t pos = wrap_sub(delay, q31_mul(lfo, depth));
    return pos < 0 ? 0 : pos;
}

// 2^-31: turns the fraction, scaled by 32768, into f / 65536 exactly.
inline constexpr float kFractionScale = std::bit_cast<float>(0x30000000u);

// A tap position split into whole samples and the interpolation weight.
struct TapSplit {
    int32_t whole;
    float weight;
};

// Scaling by 0x7FFFFFFF / 2^31 makes m = pos - 1 for positive positions:
// the newest sample already lies one frame back.
inline constexpr TapSplit split_position(int32_t pos) {
    const int32_t m = static_cast<int32_t>((static_cast<int64_t>(pos) * kQ31Max) >> 31);
    const int32_t fraction = m & 0xFFFF;
    const float scaled = static_cast<float>(fraction * 32768);
    return {m >> 16, scaled * kFractionScale};
}

SPINDRIFT_ISA_END
