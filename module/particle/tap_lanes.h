// The voices' tap arithmetic (taps.h) on lanes, one voice per lane, four or
// all eight at once, each helper giving in every lane its scalar twin's bits.
#pragma once

#include <cstdint>

#include "isa.h"
#include "lanes.h"
#include "q31_lanes.h"
#include "taps.h"

SPINDRIFT_ISA_BEGIN

// Each lane's lesser and greater of a and b.
template <IntLanes V>
inline V least_of(V a, V b) {
    return a < b ? a : b;
}
template <IntLanes V>
inline V most_of(V a, V b) {
    return a > b ? a : b;
}

// NEON and AVX2 take a lane maximum in one step, SSE2 and wasm's lanes a sign mask.
template <IntLanes V>
inline V tap_position(V delay, V lfo, V depth) {
    const V pos = wrap_sub(delay, q31_mul(lfo, depth));
#if defined(__aarch64__) || defined(__AVX2__)
    return most_of(pos, V{});
#else
    return pos & ~(pos >> 31);
#endif
}

template <class Ints>
struct TapSplitOf {
    Ints whole;
    FloatLanes<Ints> weight;
    Ints scaled;  // m below: whole in the high half, the fraction in the low
};
using TapSplitLanes = TapSplitOf<Int4>;

// For pos >= 0, (pos x 0x7FFFFFFF) >> 31 is pos - 1 above 0 and 0 at 0.
// The fraction f < 2^16 converts exactly, and f / 65536 is exact, as are the
// scalar form's f x 32768 and its product with 2^-31: the same bits.
template <IntLanes V>
inline TapSplitOf<V> split_position(V pos) {
#if defined(__aarch64__) || defined(__AVX2__)
    const V m = most_of(pos, splat<V>(1)) - 1;
#else
    const V m = pos + (pos > 0);  // a true comparison is -1
#endif
    const FloatLanes<V> fraction = __builtin_convertvector(m & 0xFFFF, FloatLanes<V>);
    return {m >> 16, fraction * 0x1p-16f, m};
}

// Voice 4 computes its LFO and delay on its own: v with its lane 4, the high
// half's first, taken from lane 0 of from.
#if defined(__AVX2__)
inline Int8 splat8(int32_t v) { return splat<Int8>(v); }

inline Int8 with_lane4(Int8 v, Int4 from) {
    const __m256i everyLane = _mm256_broadcastd_epi32(reinterpret_cast<__m128i>(from));
    return reinterpret_cast<Int8>(
        _mm256_blend_epi32(reinterpret_cast<__m256i>(v), everyLane, 0x10));
}
#else
inline Int8 splat8(int32_t v) { return {splat(v), splat(v)}; }

inline Int8 with_lane4(Int8 v, Int4 from) {
    return {v.low, __builtin_shufflevector(v.high, from, 4, 1, 2, 3)};
}

inline Int8 least_of(Int8 a, Int8 b) {
    return {least_of(a.low, b.low), least_of(a.high, b.high)};
}
inline Int8 most_of(Int8 a, Int8 b) { return {most_of(a.low, b.low), most_of(a.high, b.high)}; }

// The eight-lane forms, a half at a time.
inline Int8 tap_position(Int8 delay, Int8 lfo, Int8 depth) {
    return {tap_position(delay.low, lfo.low, depth.low),
            tap_position(delay.high, lfo.high, depth.high)};
}

inline TapSplitOf<Int8> split_position(Int8 pos) {
    const TapSplitLanes low = split_position(pos.low), high = split_position(pos.high);
    return {{low.whole, high.whole}, {low.weight, high.weight}, {low.scaled, high.scaled}};
}
#endif

SPINDRIFT_ISA_END
