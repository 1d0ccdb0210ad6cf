// Lane twins of the particle reverb's helpers: the voices and lines run as
// lanes side by side, four or all eight at once, and every helper here
// gives, in each lane, exactly the bits of the scalar helper of the same name
// (q31.h, biquad.h). Float lanes round every product and sum on its own;
// fma_lanes is the only fused step. AArch64 uses NEON. x86_64 uses SSE2, and
// in the build for CPUs with AVX2 and FMA3 (which all have SSE4.1) also
// SSE4.1's signed multiply, eight-lane registers and the FMA unit; in the
// build for every x86_64 CPU each lane's fma is done as the scalar code does
// it. wasm32 uses plain vector extensions, which its SIMD128 runs as they
// stand, and the scalar fma in each lane.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "biquad.h"
#include "comb_lines.h"
#include "isa.h"
#include "q31.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#elif defined(__x86_64__)
#include <immintrin.h>
#elif !defined(__wasm__)
#error "lane helpers are written for AArch64, x86_64 and wasm"
#endif

SPINDRIFT_ISA_BEGIN

using Int4 = int32_t __attribute__((vector_size(16)));
using Uint4 = uint32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));
#if defined(__AVX2__)
// All eight voices or lines at once, in one register.
using Int8 = int32_t __attribute__((vector_size(32)));
using Uint8 = uint32_t __attribute__((vector_size(32)));
using Float8 = float __attribute__((vector_size(32)));

template <class V>
concept IntLanes = std::same_as<V, Int4> || std::same_as<V, Int8>;
template <class Ints>
using UintLanes = std::conditional_t<std::same_as<Ints, Int4>, Uint4, Uint8>;
#else
// Elsewhere as two halves of four, each helper taking them in turn (below):
// gcc takes a 32-byte vector it has no register for apart lane by lane.
template <class Half>
struct HalfPair {
    Half low, high;
};
using Int8 = HalfPair<Int4>;
using Float8 = HalfPair<Float4>;

template <class V>
concept IntLanes = std::same_as<V, Int4>;
template <class Ints>
using UintLanes = Uint4;
#endif

// The most int32 lanes one register holds.
#if defined(__AVX2__)
using WidestIntLanes = Int8;
#else
using WidestIntLanes = Int4;
#endif

template <class Ints>
using FloatLanes = std::conditional_t<std::same_as<Ints, Int4>, Float4, Float8>;

inline Int4 splat(int32_t v) { return Int4{v, v, v, v}; }
template <IntLanes V>
inline V splat_lanes(int32_t v) {
    return V{} + v;
}
inline Float4 splat(float v) { return Float4{v, v, v, v}; }

// Lane `from` of v in every lane.
template <int from>
inline Float4 broadcast(Float4 v) {
    return __builtin_shufflevector(v, v, from, from, from, from);
}

// Lanes where mask is all ones take a, the others b.
inline Int4 select(Int4 mask, Int4 a, Int4 b) { return (a & mask) | (b & ~mask); }
inline Float4 select(Int4 mask, Float4 a, Float4 b) {
    return reinterpret_cast<Float4>(
        select(mask, reinterpret_cast<Int4>(a), reinterpret_cast<Int4>(b)));
}

// Nonzero when any lane of mask is set: the lanes' sign bits, or on NEON
// their largest value, as they come, with no comparison to make a bool.
inline uint32_t any_lane(Int4 mask) {
#if defined(__aarch64__)
    return vmaxvq_u32(reinterpret_cast<uint32x4_t>(mask));
#elif defined(__x86_64__)
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#else
    const Uint4 u = reinterpret_cast<Uint4>(mask);
    return u[0] | u[1] | u[2] | u[3];
#endif
}

#if defined(__AVX2__)
inline uint32_t any_lane(Int8 mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
}
#endif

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

inline Float4 fma_lanes(Float4 a, Float4 b, Float4 c) {
#if defined(__aarch64__)
    return vfmaq_f32(c, a, b);
#elif defined(__FMA__)
    return _mm_fmadd_ps(a, b, c);
#else
    return Float4{__builtin_fmaf(a[0], b[0], c[0]), __builtin_fmaf(a[1], b[1], c[1]),
                  __builtin_fmaf(a[2], b[2], c[2]), __builtin_fmaf(a[3], b[3], c[3])};
#endif
}

// |a| with INT32_MIN left as it is.
inline Int4 wrapping_abs(Int4 a) {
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
inline Int8 wrapping_abs(Int8 a) {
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

// Bits 31..62 of the lanes' signed 32 x 32 -> 64-bit products.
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
    const Int4 highFix = wrap_add(b & (a >> 31), a & (b >> 31));
    return wrap_sub(unsignedBits, wrap_add(highFix, highFix));
#endif
}
#else
using Long2 = int64_t __attribute__((vector_size(16)));
using Int2 = int32_t __attribute__((vector_size(8)));

// Two lanes' full products; bits 31..62 are the low half of each shifted
// product.
template <int first>
inline Int2 product_bits_of_two(Int4 a, Int4 b) {
    const Long2 wideA = __builtin_convertvector(__builtin_shufflevector(a, a, first, first + 1), Long2);
    const Long2 wideB = __builtin_convertvector(__builtin_shufflevector(b, b, first, first + 1), Long2);
    return __builtin_convertvector((wideA * wideB) >> 31, Int2);
}

inline Int4 product_bits(Int4 a, Int4 b) {
    return __builtin_shufflevector(product_bits_of_two<0>(a, b), product_bits_of_two<2>(a, b), 0, 1,
                                   2, 3);
}
#endif

#if defined(__AVX2__)
inline Int8 product_bits(Int8 a, Int8 b) {
    const __m256i va = reinterpret_cast<__m256i>(a);
    const __m256i vb = reinterpret_cast<__m256i>(b);
    const __m256i even = _mm256_mul_epi32(va, vb);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(va, 32), _mm256_srli_epi64(vb, 32));
    return reinterpret_cast<Int8>(
        _mm256_blend_epi32(_mm256_srli_epi64(even, 31), _mm256_slli_epi64(odd, 1), 0xAA));
}
#endif

}  // namespace lanes_detail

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

// Only (-1)(-1) = 2^62 lands on INT32_MIN, which the last step turns into
// INT32_MAX.
template <IntLanes V>
inline V q31_mul(V a, V b) {
    const V bits = lanes_detail::product_bits(a, b);
    return bits ^ (bits == kQ31Min);
}

template <IntLanes V>
inline V q31_abs(V a) {
    const V magnitude = wrapping_abs(a);
#if defined(__SSE4_1__)
    // Read as unsigned, only INT32_MIN's magnitude lies above INT32_MAX.
    return reinterpret_cast<V>(unsigned_min(reinterpret_cast<UintLanes<V>>(magnitude),
                                            UintLanes<V>{} + kQ31Max));
#else
    return magnitude ^ (magnitude == kQ31Min);
#endif
}

// q31_mul for b >= 0: without (-1)(-1) nothing saturates.
template <IntLanes V>
inline V q31_mul_by_nonnegative(V a, V b) {
    return lanes_detail::product_bits(a, b);
}
#endif

// 2q + 1/2 lies in 0..0x7FFFFFFE for every phase, so the scalar form's
// saturating add never clamps and a plain add gives the same bits.
template <IntLanes V>
inline V parabolic_sine(V p) {
    const V t = q31_abs(p) - 0x40000000;
    const V u = wrapping_abs(t);  // t > INT32_MIN
    const V q = q31_mul_by_nonnegative(t, kQ31Max - u);
    return 2 * q + 0x40000000;
}

template <IntLanes V>
inline V tap_position(V delay, V lfo, V depth) {
    const V pos = wrap_sub(delay, q31_mul(lfo, depth));
    return pos & ~(pos >> 31);
}

template <class Ints>
struct TapSplitOf {
    Ints whole;
    FloatLanes<Ints> weight;
};
using TapSplitLanes = TapSplitOf<Int4>;

// For pos >= 0, (pos x 0x7FFFFFFF) >> 31 is pos - 1 above 0 and 0 at 0.
// The fraction f < 2^16 converts exactly, and f / 65536 is exact, as are the
// scalar form's f x 32768 and its product with 2^-31: the same bits.
template <IntLanes V>
inline TapSplitOf<V> split_position(V pos) {
    const V m = pos + (pos > 0);  // a true comparison is -1
    const FloatLanes<V> fraction = __builtin_convertvector(m & 0xFFFF, FloatLanes<V>);
    return {m >> 16, fraction * 0x1p-16f};
}

#if defined(__AVX2__)
inline Int4 low_half(Int8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline Int4 high_half(Int8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
inline Float4 low_half(Float8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline Float4 high_half(Float8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }

// v with its lane 4, the high half's first, taken from lane 0 of from.
inline Int8 with_lane4(Int8 v, Int4 from) {
    const __m256i everyLane = _mm256_broadcastd_epi32(reinterpret_cast<__m128i>(from));
    return reinterpret_cast<Int8>(
        _mm256_blend_epi32(reinterpret_cast<__m256i>(v), everyLane, 0x10));
}
#else
inline Int4 low_half(Int8 v) { return v.low; }
inline Int4 high_half(Int8 v) { return v.high; }
inline Float4 low_half(Float8 v) { return v.low; }
inline Float4 high_half(Float8 v) { return v.high; }

inline Int8 with_lane4(Int8 v, Int4 from) {
    return {v.low, __builtin_shufflevector(v.high, from, 4, 1, 2, 3)};
}

// The eight-lane helpers, a half at a time.
inline Int8 wrap_add(Int8 a, Int8 b) { return {wrap_add(a.low, b.low), wrap_add(a.high, b.high)}; }
inline Int8 parabolic_sine(Int8 p) { return {parabolic_sine(p.low), parabolic_sine(p.high)}; }
inline Int8 tap_position(Int8 delay, Int8 lfo, Int8 depth) {
    return {tap_position(delay.low, lfo.low, depth.low),
            tap_position(delay.high, lfo.high, depth.high)};
}

inline TapSplitOf<Int8> split_position(Int8 pos) {
    const TapSplitLanes low = split_position(pos.low), high = split_position(pos.high);
    return {{low.whole, high.whole}, {low.weight, high.weight}};
}
#endif

// Eight lanes to and from memory, in order.
#if defined(__AVX2__)
inline Int8 load_lanes8(const int32_t (&from)[8]) {
    Int8 v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}
inline void store_lanes8(int32_t (&to)[8], Int8 v) { __builtin_memcpy(to, &v, sizeof v); }
inline void store_lanes8(float (&to)[8], Float8 v) { __builtin_memcpy(to, &v, sizeof v); }
#else
// Half by half: a copy of the pair as a whole would go through the stack.
inline Int8 load_lanes8(const int32_t (&from)[8]) {
    Int8 v;
    __builtin_memcpy(&v.low, &from[0], sizeof v.low);
    __builtin_memcpy(&v.high, &from[4], sizeof v.high);
    return v;
}
inline void store_lanes8(int32_t (&to)[8], Int8 v) {
    __builtin_memcpy(&to[0], &v.low, sizeof v.low);
    __builtin_memcpy(&to[4], &v.high, sizeof v.high);
}
inline void store_lanes8(float (&to)[8], Float8 v) {
    __builtin_memcpy(&to[0], &v.low, sizeof v.low);
    __builtin_memcpy(&to[4], &v.high, sizeof v.high);
}
#endif

// a and b of four taps: from[i] points at tap i's pair of neighbouring samples.
inline void load_pairs(const float* const (&from)[4], Float4& a, Float4& b) {
#if defined(__aarch64__)
    const float32x4_t p01 = vcombine_f32(vld1_f32(from[0]), vld1_f32(from[1]));
    const float32x4_t p23 = vcombine_f32(vld1_f32(from[2]), vld1_f32(from[3]));
    a = reinterpret_cast<Float4>(vuzp1q_f32(p01, p23));
    b = reinterpret_cast<Float4>(vuzp2q_f32(p01, p23));
#elif defined(__wasm__)
    a = Float4{from[0][0], from[1][0], from[2][0], from[3][0]};
    b = Float4{from[0][1], from[1][1], from[2][1], from[3][1]};
#else
    __m128 p01 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[0])));
    p01 = _mm_loadh_pi(p01, reinterpret_cast<const __m64*>(from[1]));
    __m128 p23 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[2])));
    p23 = _mm_loadh_pi(p23, reinterpret_cast<const __m64*>(from[3]));
    a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
#endif
}

// wrap_read_offset and step_write_offset on four or eight lines at once.
template <IntLanes V>
inline V wrap_read_offset(V offset, V size) {
    return offset - (size & (offset >= size));
}
template <IntLanes V>
inline V step_write_offset(V offset, V size) {
    const V o = offset - 4;
    return o + (size & (o < 0));
}

// The byte offset of a sample `samples` samples on from `offset` (before any
// pull-back).
template <IntLanes V>
inline V offset_by(V offset, V samples) {
    return offset + 4 * samples;
}

template <IntLanes V>
inline uint32_t any_equal(V a, V b) {
    return any_lane(a == b);
}

#if !defined(__AVX2__)
inline Int8 wrap_read_offset(Int8 offset, Int8 size) {
    return {wrap_read_offset(offset.low, size.low), wrap_read_offset(offset.high, size.high)};
}
inline Int8 step_write_offset(Int8 offset, Int8 size) {
    return {step_write_offset(offset.low, size.low), step_write_offset(offset.high, size.high)};
}
inline Int8 offset_by(Int8 offset, Int8 samples) {
    return {offset_by(offset.low, samples.low), offset_by(offset.high, samples.high)};
}
inline uint32_t any_equal(Int8 a, Int8 b) {
    return any_lane((a.low == b.low) | (a.high == b.high));
}
#endif

// The lines as the lane stages see them: lines 0..7 side by side, in one
// register or as lines 0..3 and 4..7.
struct CombLineLanes {
    uint8_t* start[kCombCount];
    Int8 size;
    Int8 lastSample;  // the offset of each line's last sample, size - 4
};

inline CombLineLanes line_lanes(const CombLine (&combLines)[kCombCount]) {
    CombLineLanes lanes;
    int32_t size[kCombCount], lastSample[kCombCount];
    for (int k = 0; k < kCombCount; ++k) {
        lanes.start[k] = combLines[k].start;
        size[k] = combLines[k].size;
        lastSample[k] = combLines[k].size - 4;
    }
    lanes.size = load_lanes8(size);
    lanes.lastSample = load_lanes8(lastSample);
    return lanes;
}

// Four floats at any alignment.
inline Float4 load_lanes(const float* from) {
    Float4 v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}
inline void store_lanes(float* to, Float4 v) { __builtin_memcpy(to, &v, sizeof v); }
inline Int4 load_lanes(const int32_t* from) {
    Int4 v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}

// Lanes 0 and 1 into a pair.
inline void store_pair(float* to, Float4 v) {
#if defined(__aarch64__)
    vst1_f32(to, vget_low_f32(reinterpret_cast<float32x4_t>(v)));
#elif defined(__wasm__)
    to[0] = v[0];
    to[1] = v[1];
#else
    _mm_storel_pi(reinterpret_cast<__m64*>(to), v);
#endif
}

// A first-order section on four lanes, in first_order_y1_x1_x's order.
struct FirstOrderLanes {
    Float4 b0, b1, a1;
};

inline Float4 first_order_y1_x1_x(const FirstOrderLanes& c, Float4 x1, Float4 y1, Float4 x) {
    const Float4 t = y1 * c.a1;
    return fma_lanes(x, c.b0, fma_lanes(x1, c.b1, t));
}

// Second-order sections on lanes, as the scalar sections of the same names.
struct BiquadLanes {
    Float4 b0, b1, b2, a1, a2;
};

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

inline Float4 biquad_y1_x1_x_x2_y2(const BiquadLanes& c, const BiquadHistoryLanes& h, Float4 x) {
    Float4 t = h.y1 * c.a1;
    t = fma_lanes(h.x1, c.b1, t);
    t = fma_lanes(x, c.b0, t);
    t = fma_lanes(h.x2, c.b2, t);
    return fma_lanes(h.y2, c.a2, t);
}

inline Float4 biquad_y1_x1_x2_y2_x(const BiquadLanes& c, const BiquadHistoryLanes& h, Float4 x) {
    Float4 t = h.y1 * c.a1;
    t = fma_lanes(h.x1, c.b1, t);
    t = fma_lanes(h.x2, c.b2, t);
    t = fma_lanes(h.y2, c.a2, t);
    return fma_lanes(x, c.b0, t);
}

SPINDRIFT_ISA_END
