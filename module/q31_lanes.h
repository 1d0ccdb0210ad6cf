// The fixed-point helpers of q31.h on lanes, each giving in every lane the
// bits of its scalar twin of the same name. On x86_64 the Q31 products come
// from SSE4.1's signed multiply where the build has it (the AVX2 build), and
// from SSE2's unsigned one, corrected for the signs, elsewhere.
#pragma once

#include <cstdint>

#include "isa.h"
#include "lanes.h"
#include "q31.h"

SPINDRIFT_ISA_BEGIN

template <IntLanes V>
inline V wrap_add(V a, V b) {
    using U = UintLanes<V>;
    return reinterpret_cast<V>(reinterpret_cast<U>(a) + reinterpret_cast<U>(b));
}
template <IntLanes V>
inline V wrap_sub(V a, V b) {
    using U = UintLanes<V>;
    return reinterpret_cast<V>(reinterpret_cast<U>(a) - reinterpret_cast<U>(b));
}

inline Int4 wrap_abs(Int4 a) {
#if defined(__aarch64__)
    return reinterpret_cast<Int4>(vabsq_s32(reinterpret_cast<int32x4_t>(a)));
#elif defined(__SSSE3__)
    return reinterpret_cast<Int4>(_mm_abs_epi32(reinterpret_cast<__m128i>(a)));
#else
    const Int4 sign = a >> 31;
    return wrap_sub(a ^ sign, sign);
#endif
}
#if defined(__AVX2__)
inline Int8 wrap_abs(Int8 a) {
    return reinterpret_cast<Int8>(_mm256_abs_epi32(reinterpret_cast<__m256i>(a)));
}
#endif

#if defined(__aarch64__)
// vqdmulh is (2ab) >> 32 saturated: (ab) >> 31, with (-1)(-1) clamped.
inline Int4 q31_mul(Int4 a, Int4 b) {
    return reinterpret_cast<Int4>(
        vqdmulhq_s32(reinterpret_cast<int32x4_t>(a), reinterpret_cast<int32x4_t>(b)));
}

inline Int4 q31_abs(Int4 a) {
    return reinterpret_cast<Int4>(vqabsq_s32(reinterpret_cast<int32x4_t>(a)));
}

// The parabolic sine's product, whose second factor is never negative.
template <IntLanes V>
inline V q31_mul_by_nonnegative(V a, V b) {
    return q31_mul(a, b);
}
#else
namespace lanes_detail {

#if defined(__x86_64__)
#if defined(__SSE4_1__)
// Lanes 0 and 2 of a and b multiplied into two 64-bit products.
inline __m128i even_products(__m128i a, __m128i b) { return _mm_mul_epi32(a, b); }
#else
// SSE2 multiplies unsigned only; product_bits takes the signs into account.
inline __m128i even_products(__m128i a, __m128i b) { return _mm_mul_epu32(a, b); }
#endif

// Bits 31..62 of the lanes' signed 32 x 32 -> 64-bit products. Every form
// takes kBNonnegative, true where no lane of b is negative; only SSE2's sign
// correction has a use for it.
template <bool kBNonnegative = false>
inline Int4 product_bits(Int4 a, Int4 b) {
    const __m128i va = reinterpret_cast<__m128i>(a);
    const __m128i vb = reinterpret_cast<__m128i>(b);
    const __m128i even = even_products(va, vb);  // lanes 0 and 2
    const __m128i odd = even_products(_mm_srli_epi64(va, 32), _mm_srli_epi64(vb, 32));
    const __m128i evenBits = _mm_srli_epi64(even, 31);  // in the low halves
    const __m128i oddBits = _mm_slli_epi64(odd, 1);     // in the high halves
#if defined(__SSE4_1__)
    return reinterpret_cast<Int4>(_mm_blend_epi16(evenBits, oddBits, 0xCC));
#else
    const __m128 mixed =
        _mm_shuffle_ps(reinterpret_cast<__m128>(evenBits), reinterpret_cast<__m128>(oddBits),
                       _MM_SHUFFLE(3, 1, 2, 0));  // e0 e2 o1 o3
    const Int4 unsignedBits = reinterpret_cast<Int4>(
        _mm_shuffle_epi32(reinterpret_cast<__m128i>(mixed), _MM_SHUFFLE(3, 1, 2, 0)));
    // Read as unsigned, a negative factor adds 2^32 times the other factor to
    // the product; that is taken off again.
    const Int4 highFix = kBNonnegative ? b & (a >> 31) : wrap_add(b & (a >> 31), a & (b >> 31));
    return wrap_sub(unsignedBits, wrap_add(highFix, highFix));
#endif
}
#else
using Long2 = int64_t __attribute__((vector_size(16)));
using Int2 = int32_t __attribute__((vector_size(8)));

// Two lanes' full products, from lane `first` on; bits 31..62 are the low
// half of each shifted product.
template <int first>
inline Int2 product_bits_of_two(Int4 a, Int4 b) {
    const Long2 wideA =
        __builtin_convertvector(__builtin_shufflevector(a, a, first, first + 1), Long2);
    const Long2 wideB =
        __builtin_convertvector(__builtin_shufflevector(b, b, first, first + 1), Long2);
    return __builtin_convertvector((wideA * wideB) >> 31, Int2);
}

template <bool kBNonnegative = false>
inline Int4 product_bits(Int4 a, Int4 b) {
    return __builtin_shufflevector(product_bits_of_two<0>(a, b), product_bits_of_two<2>(a, b), 0, 1,
                                   2, 3);
}
#endif

#if defined(__AVX2__)
template <bool kBNonnegative = false>
inline Int8 product_bits(Int8 a, Int8 b) {
    const __m256i va = reinterpret_cast<__m256i>(a);
    const __m256i vb = reinterpret_cast<__m256i>(b);
    const __m256i even = _mm256_mul_epi32(va, vb);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(va, 32), _mm256_srli_epi64(vb, 32));
    return reinterpret_cast<Int8>(
        _mm256_blend_epi32(_mm256_srli_epi64(even, 31), _mm256_slli_epi64(odd, 1), 0xAA));
}
#endif

#if defined(__SSE4_1__)
inline Uint4 unsigned_min(Uint4 a, Uint4 b) {
    return reinterpret_cast<Uint4>(
        _mm_min_epu32(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}
#endif
#if defined(__AVX2__)
inline Uint8 unsigned_min(Uint8 a, Uint8 b) {
    return reinterpret_cast<Uint8>(
        _mm256_min_epu32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
#endif

}  // namespace lanes_detail

// Only (-1)(-1) = 2^62 lands on INT32_MIN, which the last step turns into
// INT32_MAX.
template <IntLanes V>
inline V q31_mul(V a, V b) {
    const V bits = lanes_detail::product_bits(a, b);
    return bits ^ (bits == kQ31Min);
}

template <IntLanes V>
inline V q31_abs(V a) {
    const V magnitude = wrap_abs(a);
#if defined(__SSE4_1__)
    // Read as unsigned, only INT32_MIN's magnitude lies above INT32_MAX.
    return reinterpret_cast<V>(lanes_detail::unsigned_min(
        reinterpret_cast<UintLanes<V> >(magnitude), UintLanes<V>{} + kQ31Max));
#else
    return magnitude ^ (magnitude == kQ31Min);
#endif
}

// q31_mul for b >= 0: without (-1)(-1) nothing saturates.
template <IntLanes V>
inline V q31_mul_by_nonnegative(V a, V b) {
    return lanes_detail::product_bits<true>(a, b);
}
#endif

// 2q + 1/2 lies in 0..0x7FFFFFFE for every phase, so the scalar form's
// saturating add never clamps and a plain add gives the same bits.
template <IntLanes V>
inline V parabolic_sine(V p) {
    const V t = q31_abs(p) - 0x40000000;
    const V u = wrap_abs(t);  // t > INT32_MIN
    const V q = q31_mul_by_nonnegative(t, kQ31Max - u);
    return 2 * q + 0x40000000;
}

#if !defined(__AVX2__)
// The eight-lane forms, a half at a time.
inline Int8 wrap_add(Int8 a, Int8 b) { return {wrap_add(a.low, b.low), wrap_add(a.high, b.high)}; }
inline Int8 parabolic_sine(Int8 p) { return {parabolic_sine(p.low), parabolic_sine(p.high)}; }
#endif

SPINDRIFT_ISA_END
