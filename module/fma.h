// The module's fused multiply-add, a * b + c rounded once, as a scalar and on
// four float lanes. AArch64 and x86_64 CPUs with FMA3 have the instruction;
// elsewhere (x86_64 without FMA3, wasm) it is worked out inline and without
// branches in double arithmetic: the float product is exact in double, and
// the sum is rounded to odd (its last bit set when it is inexact), so that
// rounding it to float rounds the exact value once. Double holds 53 bits, more
// than the 2 x 24 + 2 that rounding twice this way needs, down to float's
// subnormals; every double here is far from double's own limits (the
// smallest nonzero product is 2^-298, the largest sum below 2^257), so the
// sum's error is exact.
#pragma once

#include <bit>
#include <cstdint>

#include "isa.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

SPINDRIFT_ISA_BEGIN

namespace fma_detail {

using Float2 = float __attribute__((vector_size(8)));
using Float4 = float __attribute__((vector_size(16)));
using Double2 = double __attribute__((vector_size(16)));
using Bits2 = uint64_t __attribute__((vector_size(16)));

// All ones where the error is nonzero and not NaN: the sum is inexact. A sum
// that is not finite has a NaN error, and is left as it is.
inline uint64_t inexact_mask(double error) {
    return 0 - static_cast<uint64_t>(__builtin_fabs(error) > 0.0);
}
inline Bits2 inexact_mask(Double2 error) {
    const Bits2 magnitude = std::bit_cast<Bits2>(error) & ~(Bits2{} + (uint64_t{1} << 63));
    return reinterpret_cast<Bits2>(std::bit_cast<Double2>(magnitude) > 0.0);
}

// product + addend rounded to odd, for a double or for double lanes (Bits the
// matching unsigned type): the rounded sum, and when it is inexact, the
// neighbour on the exact value's side whose last bit is set. Knuth's two-sum
// gives the rounding error, whose sign says the side: towards zero the sum
// steps down first (an odd sum then lands on its even neighbour below, which
// setting the last bit undoes), and then the last bit is set.
template <class Double, class Bits>
[[gnu::always_inline]] inline Double sum_rounded_to_odd(Double product, Double addend) {
    const Double sum = product + addend;
    const Double back = sum - product;
    const Double error = (product - (sum - back)) + (addend - back);
    const Bits bits = std::bit_cast<Bits>(sum);
    const Bits inexact = inexact_mask(error) >> 63;
    // 1 where the error's sign differs from the sum's: the exact value lies nearer zero.
    const Bits down = ((bits ^ std::bit_cast<Bits>(error)) >> 63) & inexact;
    return std::bit_cast<Double>((bits - down) | inexact);
}

// Lanes 0 and 1, or 2 and 3, of four floats as doubles, and four floats back.
#if defined(__SSE2__)
inline Double2 low_doubles(Float4 v) { return _mm_cvtps_pd(v); }
inline Double2 high_doubles(Float4 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
inline Float4 floats(Double2 low, Double2 high) {
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
#else
inline Double2 low_doubles(Float4 v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), Double2);
}
inline Double2 high_doubles(Float4 v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), Double2);
}
inline Float4 floats(Double2 low, Double2 high) {
    return __builtin_shufflevector(__builtin_convertvector(low, Float2),
                                   __builtin_convertvector(high, Float2), 0, 1, 2, 3);
}
#endif

// Two lanes of the software form, on the floats' exact doubles.
[[gnu::always_inline]] inline Double2 soft_fma_doubles(Double2 a, Double2 b, Double2 c) {
    return sum_rounded_to_odd<Double2, Bits2>(a * b, c);
}

}  // namespace fma_detail

// The fused multiply-add in software, for every build (the tests compare it
// with the instruction).
[[gnu::always_inline]] inline float soft_fmaf(float a, float b, float c) {
    const double product = static_cast<double>(a) * static_cast<double>(b);
    return static_cast<float>(
        fma_detail::sum_rounded_to_odd<double, uint64_t>(product, static_cast<double>(c)));
}

[[gnu::always_inline]] inline fma_detail::Float4 soft_fmaf(fma_detail::Float4 a,
                                                           fma_detail::Float4 b,
                                                           fma_detail::Float4 c) {
    using namespace fma_detail;
    return floats(soft_fma_doubles(low_doubles(a), low_doubles(b), low_doubles(c)),
                  soft_fma_doubles(high_doubles(a), high_doubles(b), high_doubles(c)));
}

// Lanes 0 and 1 of soft_fmaf, repeated in lanes 2 and 3.
[[gnu::always_inline]] inline fma_detail::Float4 soft_fmaf_repeated_pair(fma_detail::Float4 a,
                                                                         fma_detail::Float4 b,
                                                                         fma_detail::Float4 c) {
    using namespace fma_detail;
    const Double2 low = soft_fma_doubles(low_doubles(a), low_doubles(b), low_doubles(c));
    return floats(low, low);
}

#if defined(__aarch64__) || defined(__FMA__)
inline constexpr bool kHardwareFma = true;
#else
inline constexpr bool kHardwareFma = false;
#endif

// The fused multiply-add the module's arithmetic uses; its lane twin is in
// lanes.h.
[[gnu::always_inline]] inline float fmadd(float a, float b, float c) {
    if constexpr (kHardwareFma) return __builtin_fmaf(a, b, c);
    else return soft_fmaf(a, b, c);
}

SPINDRIFT_ISA_END
