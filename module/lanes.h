// Lanes: four or eight 32-bit values side by side, one voice, line or channel
// per lane, and the helpers both reverbs share. Float lanes round every
// product and sum on its own; fmadd is the only fused step. AArch64 uses NEON.
// x86_64 uses SSE2, and in the build for CPUs with AVX2 and FMA3 (which all
// have SSE4.1) also eight-lane registers and the FMA unit; in the build for
// every x86_64 CPU the lanes' fmadd is fma.h's software form, two lanes at a
// time in double. wasm32 uses plain vector extensions, which SIMD128 runs as
// they stand, and fma.h's software form too.
//
// The names: a lane helper with a scalar twin takes the twin's name (fmadd,
// q31_mul, wrap_add, biquad_y1_x1_x_x2_y2 ...) and gives, in each lane,
// exactly the twin's bits; the q31 lanes are in q31_lanes.h, the
// filter sections' in biquad_lanes.h, what only the particle reverb uses in
// particle/. A helper with no twin is named for what it does to the lanes
// (splat, broadcast, select); loads and stores are load_lanes and
// store_lanes, with an 8 for eight lanes from an array of eight.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "fma.h"
#include "isa.h"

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
// Elsewhere as two halves of four, each helper taking them in turn:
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

// v in every lane: four unless V asks for the widest register.
template <IntLanes V = Int4>
inline V splat(int32_t v) {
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

// Nonzero when a and b agree in any lane.
template <IntLanes V>
inline uint32_t any_equal(V a, V b) {
    return any_lane(a == b);
}
#if !defined(__AVX2__)
inline uint32_t any_equal(Int8 a, Int8 b) {
    return any_lane((a.low == b.low) | (a.high == b.high));
}
#endif

// fma (fma.h) in every lane: a x b + c, rounded once.
[[gnu::always_inline]] inline Float4 fmadd(Float4 a, Float4 b, Float4 c) {
#if defined(__aarch64__)
    return vfmaq_f32(c, a, b);
#elif defined(__FMA__)
    return _mm_fmadd_ps(a, b, c);
#else
    return soft_fmaf(a, b, c);
#endif
}

// Lanes of coefficients that stay the same through a block, the b of fmadd
// (a x b + c): the software form takes them as doubles, converted once when
// they are set (fma_detail::WideLanes); elsewhere plain float lanes. Plain
// products take Float4.
#if defined(__aarch64__) || defined(__FMA__)
using CoefficientLanes = Float4;
#else
using CoefficientLanes = fma_detail::WideLanes;
[[gnu::always_inline]] inline Float4 fmadd(Float4 a, const CoefficientLanes& b, Float4 c) {
    return soft_fmaf(a, b, c);
}
#endif

// fmadd on one half, lanes 0 and 1 (kHalf 0) or 2 and 3 (kHalf 1), of sums
// of which nothing reads the other half: the software form works out that
// half alone and repeats it in the other.
template <int kHalf>
[[gnu::always_inline]] inline Float4 fmadd_half(Float4 a, Float4 b, Float4 c) {
#if defined(__aarch64__) || defined(__FMA__)
    return fmadd(a, b, c);
#else
    return soft_fmaf_half<kHalf>(a, b, c);
#endif
}

// fmadd on lanes 0 and 1 of operands whose lanes 2 and 3 repeat them, the
// result repeated in the same way: the same bits as fmadd in every lane.
// Where nothing reads lanes 2 and 3, the operands' need not repeat.
[[gnu::always_inline]] inline Float4 fmadd_repeated_pair(Float4 a, Float4 b, Float4 c) {
    return fmadd_half<0>(a, b, c);
}

// The lane fmadds of a run of steps (fused_run) where the build has the
// instruction: fmadd, and fmadd_half of lanes 0 and 1 or 2 and 3.
struct HardwareFma {
    [[gnu::always_inline]] Float4 operator()(Float4 a, Float4 b, Float4 c) const {
        return fmadd(a, b, c);
    }
    [[gnu::always_inline]] Float4 first_pair(Float4 a, Float4 b, Float4 c) const {
        return fmadd_half<0>(a, b, c);
    }
    [[gnu::always_inline]] Float4 second_pair(Float4 a, Float4 b, Float4 c) const {
        return fmadd_half<1>(a, b, c);
    }
};

// steps(fma) with the build's lane fmadds: steps is a run of them, each
// fma(a, b, c), fma.first_pair(a, b, c) or fma.second_pair(a, b, c) (as
// fmadd_half<0> and <1>), that changes nothing outside itself and so may run
// twice; mark it always_inline. In software, the steps' near-tie tests are
// read once, after the run: one test and branch per run instead of per step.
// A step's result may be kept in a form of the software's own (SoftLanes,
// SoftPair) for the next step to take; Float4(result) reads it as lanes.
template <class Steps>
[[gnu::always_inline]] inline auto fused_run(Steps steps) {
#if defined(__aarch64__) || defined(__FMA__)
    HardwareFma fma;
    return steps(fma);
#else
    SoftFmaGathering gathering;
    auto result = steps(gathering);
    if (gathering.near_tie()) [[unlikely]] {
        SoftFmaRoundedToOdd roundedToOdd;
        result = steps(roundedToOdd);
    }
    return result;
#endif
}

#if defined(__AVX2__)
inline Int4 low_half(Int8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline Int4 high_half(Int8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
inline Float4 low_half(Float8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline Float4 high_half(Float8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
#else
inline Int4 low_half(Int8 v) { return v.low; }
inline Int4 high_half(Int8 v) { return v.high; }
inline Float4 low_half(Float8 v) { return v.low; }
inline Float4 high_half(Float8 v) { return v.high; }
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

// Four values at any alignment.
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

// A pair of neighbouring floats into lanes 0 and 1, lanes 2 and 3 zero.
inline Float4 load_pair(const float* from) {
#if defined(__aarch64__)
    return reinterpret_cast<Float4>(vcombine_f32(vld1_f32(from), vdup_n_f32(0.0f)));
#elif defined(__x86_64__)
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
#else
    return Float4{from[0], from[1], 0.0f, 0.0f};
#endif
}

// Two floats from anywhere into lanes 0 and 1, lanes 2 and 3 zero.
inline Float4 load_two(const float* first, const float* second) {
#if defined(__x86_64__)
    return _mm_unpacklo_ps(_mm_load_ss(first), _mm_load_ss(second));
#else
    Float4 v = {*first};
    v[1] = *second;
    return v;
#endif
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

// Four pairs of neighbouring floats, from[i] pointing at pair i: their
// first floats in a, their second in b.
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

SPINDRIFT_ISA_END
