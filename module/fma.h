// The module's fused multiply-add, a * b + c rounded once, as a scalar and on
// four float lanes. AArch64 and x86_64 CPUs with FMA3 have the instruction;
// elsewhere (x86_64 without FMA3, wasm) it is worked out inline in double
// arithmetic: the float product is exact in double, and the sum rounded to
// double then rounds to the float nearest the exact value unless it lands on
// a float tie, or among float's subnormals, whose ties lie at other bits
// (rounding is monotonic, so elsewhere the exact value and the double sum lie
// between the same two ties). Those rare sums are worked out again, rounded to
// odd (their last bit set when inexact), so that rounding them to float
// rounds the exact value once. Double holds 53 bits, more than the 2 x 24 + 2
// that rounding twice this way needs, down to float's subnormals; every
// double here is far from double's own limits (the smallest nonzero product
// is 2^-298, the largest sum below 2^257), so the sum's error is exact.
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
// pshufd, which leaves v as it is, where movhlps would need a copy first.
inline Double2 high_doubles(Float4 v) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), 0xEE)));
}
inline Float4 floats(Double2 low, Double2 high) {
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
// Two doubles as floats in lanes 0 and 1 (the others unread), and back.
inline Float4 pair_floats(Double2 v) { return _mm_cvtpd_ps(v); }
inline Double2 pair_doubles(Float4 v) { return _mm_cvtps_pd(v); }
inline Float4 joined(Float4 low, Float4 high) { return _mm_movelh_ps(low, high); }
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
inline Float4 pair_floats(Double2 v) {
    const Float2 f = __builtin_convertvector(v, Float2);
    return __builtin_shufflevector(f, f, 0, 1, 0, 1);
}
inline Double2 pair_doubles(Float4 v) { return low_doubles(v); }
inline Float4 joined(Float4 low, Float4 high) {
    return __builtin_shufflevector(low, high, 0, 1, 4, 5);
}
#endif

// A float as a double and back, as static_cast does. On SSE2 by the packed
// conversions, which write their whole register: the scalar ones keep its
// upper lanes, and gcc clears it first to break the dependency on them, an
// instruction more each time. The upper lanes hold whatever the register
// did; they are converted and never read.
#if defined(__SSE2__)
inline double widened(float v) {
    __m128 lanes;
    asm("" : "=x"(lanes) : "0"(v));
    return _mm_cvtsd_f64(_mm_cvtps_pd(lanes));
}
inline float narrowed(double v) {
    __m128d lanes;
    asm("" : "=x"(lanes) : "0"(v));
    return _mm_cvtss_f32(_mm_cvtpd_ps(lanes));
}
#else
inline double widened(float v) { return v; }
inline float narrowed(double v) { return static_cast<float>(v); }
#endif

// Where rounding a double sum to float may miss the float nearest the exact
// value: the sum lies on a tie between two normal floats (its low 29 bits a
// one and 28 zeros; the overflow threshold, the tie above the largest float,
// has them too), or is not zero and lies below the smallest normal float.
inline constexpr uint32_t kTieBits = 0x10000000;
inline constexpr uint32_t kBelowFloatBits = 0x1FFFFFFF;          // the bits a float lacks
inline constexpr uint64_t kSmallestNormal = 0x3810000000000000;  // 2^-126

// On a double's bits or double lanes' (Bits the matching unsigned type):
// true, or a lane of all ones, where the sum is near a tie.
template <class Bits>
[[gnu::always_inline]] inline auto near_tie_bits(Bits bits) {
    const Bits twice = bits << 1;  // the magnitude's bits, doubled; 0 for either zero
    return ((bits & kBelowFloatBits) == kTieBits) | (twice - 1 < 2 * kSmallestNormal - 1);
}

inline bool near_tie(double sum) { return near_tie_bits(std::bit_cast<uint64_t>(sum)); }

// The near_tie tests of the sums of one or more fmadds on double lanes
// (add), read once after them (near_tie).
#if defined(__SSE2__)
// On SSE2 each lane is tested as its two 32-bit halves, in place, by one add
// and one signed comparison with a bound per half: no shuffle and no copy.
// The low half holds the sum's tie bits, moved so that a tie alone lands on
// the bound, INT32_MIN; the high half its magnitude's exponent and top bits,
// moved so that a zero lands on INT32_MAX and a small sum at or below the
// bound (no sum here is a double subnormal, so only a zero has a high half
// of 0). The watch keeps, per half, whether every sum's half was above its
// bound.
class TieWatch {
public:
    void add(Double2 sum) {
        constexpr int kMagnitude = 0x7FFFFFFF;
        constexpr int kTieMove = static_cast<int>(0x80000000u - kTieBits);
        constexpr int kTieBound = INT32_MIN;
        constexpr int kSmallBound = static_cast<int>(0x7FFFFFFFu + (kSmallestNormal >> 32) - 1);
        const __m128i halves =
            _mm_and_si128(_mm_castpd_si128(sum),
                          _mm_set_epi32(kMagnitude, kBelowFloatBits, kMagnitude, kBelowFloatBits));
        const __m128i moved =
            _mm_add_epi32(halves, _mm_set_epi32(kMagnitude, kTieMove, kMagnitude, kTieMove));
        const __m128i clear =
            _mm_cmpgt_epi32(moved, _mm_set_epi32(kSmallBound, kTieBound, kSmallBound, kTieBound));
        clear_ = _mm_and_si128(clear_, clear);
    }
    bool near_tie() const { return _mm_movemask_ps(_mm_castsi128_ps(clear_)) != 0xF; }

private:
    __m128i clear_ = _mm_set1_epi32(-1);
};
#else
class TieWatch {
public:
    void add(Double2 sum) {
        seen_ |= reinterpret_cast<Bits2>(near_tie_bits(std::bit_cast<Bits2>(sum)));
    }
    bool near_tie() const { return (seen_[0] | seen_[1]) != 0; }

private:
    Bits2 seen_{};
};
#endif

// A step's result in a run of software fmadds (SoftFmaGathering), kept as its
// sums rounded to floats, two lanes of each half, so that a step that takes it
// goes back to doubles in one conversion per half; read as Float4 (one
// shuffle) when anything else takes it.
struct SoftLanes {
    Float4 low, high;  // lanes 0 and 1 of each
    operator Float4() const { return joined(low, high); }
};
struct SoftPair {
    Float4 pair;  // lanes 0 and 1, repeated in 2 and 3 when read
    operator Float4() const { return joined(pair, pair); }
};

// Four float lanes held as doubles: coefficients that stay the same through
// a block, converted once before its frames instead of at every fmadd.
struct WideLanes {
    Double2 low{}, high{};  // lanes 0 and 1, 2 and 3

    WideLanes() = default;
    WideLanes(Float4 v) : low(low_doubles(v)), high(high_doubles(v)) {}
    operator Float4() const { return floats(low, high); }

    // lanes[k] = v sets lane k, as on float lanes.
    struct Lane {
        WideLanes& lanes;
        int k;
        void operator=(float v) const { (k < 2 ? lanes.low : lanes.high)[k & 1] = v; }
    };
    Lane operator[](int k) { return {*this, k}; }
};

// Lanes 0 and 1 (kHalf 0) or 2 and 3 (kHalf 1) of an operand as doubles.
template <int kHalf>
[[gnu::always_inline]] inline Double2 half_doubles(Float4 v) {
    return kHalf == 0 ? low_doubles(v) : high_doubles(v);
}
template <int kHalf>
[[gnu::always_inline]] inline Double2 half_doubles(const WideLanes& v) {
    return kHalf == 0 ? v.low : v.high;
}
template <int kHalf>
[[gnu::always_inline]] inline Double2 half_doubles(const SoftLanes& v) {
    return pair_doubles(kHalf == 0 ? v.low : v.high);
}
template <int kHalf>
[[gnu::always_inline]] inline Double2 half_doubles(const SoftPair& v) {
    return pair_doubles(v.pair);
}

// An operand as a run's rare recompute takes it: one gcc cannot see through,
// so that it works out the products and conversions again there instead of
// keeping the common path's for it, on the stack.
template <class V>
[[gnu::always_inline]] inline V opaque(V v) {
#if defined(__SSE2__)
    asm("" : "+x"(v));
#endif
    return v;
}
[[gnu::always_inline]] inline WideLanes opaque(WideLanes v) {
    v.low = opaque(v.low), v.high = opaque(v.high);
    return v;
}
[[gnu::always_inline]] inline SoftLanes opaque(SoftLanes v) {
    return {opaque(v.low), opaque(v.high)};
}
[[gnu::always_inline]] inline SoftPair opaque(SoftPair v) { return {opaque(v.pair)}; }

// The terms of a software fmadd on two float lanes, a half of its operands,
// in double: the exact product and the addend.
struct Terms {
    Double2 product, addend;

    Double2 sum() const { return product + addend; }
    Double2 sum_rounded_to_odd() const {
        return fma_detail::sum_rounded_to_odd<Double2, Bits2>(product, addend);
    }
};

template <int kHalf, class A, class B, class C>
[[gnu::always_inline]] inline Terms terms(const A& a, const B& b, const C& c) {
    return {half_doubles<kHalf>(a) * half_doubles<kHalf>(b), half_doubles<kHalf>(c)};
}

}  // namespace fma_detail

// A float held as its double, which is exact: a factor the software fmadd
// takes many times, converted once.
struct WideFloat {
    double v;
};

// The fused multiply-add in software, for every build (the tests compare it
// with the instruction).
[[gnu::always_inline]] inline float soft_fmaf(float a, WideFloat b, float c) {
    using namespace fma_detail;
    const double sum = widened(a) * b.v + widened(c);
    if (near_tie(sum)) [[unlikely]] {
        // From the operands afresh (opaque): the common path keeps no product for it.
        const double product = widened(opaque(a)) * opaque(b.v);
        return narrowed(sum_rounded_to_odd<double, uint64_t>(product, widened(opaque(c))));
    }
    return narrowed(sum);
}

[[gnu::always_inline]] inline float soft_fmaf(float a, float b, float c) {
    return soft_fmaf(a, WideFloat{fma_detail::widened(b)}, c);
}

// soft_fmaf and soft_fmaf_half for a run of them (fused_run in lanes.h),
// whose near-tie tests are gathered here and read once, after the run
// (near_tie): where one was near a tie, the run is worked out again with
// SoftFmaRoundedToOdd, whose every sum is rounded to odd first.
class SoftFmaGathering {
public:
    template <class A, class B, class C>
    [[gnu::always_inline]] fma_detail::SoftLanes operator()(const A& a, const B& b, const C& c) {
        using namespace fma_detail;
        const Double2 low = terms<0>(a, b, c).sum(), high = terms<1>(a, b, c).sum();
        watch_.add(low);
        watch_.add(high);
        return {pair_floats(low), pair_floats(high)};
    }
    template <class A, class B, class C>
    [[gnu::always_inline]] fma_detail::SoftPair first_pair(const A& a, const B& b, const C& c) {
        return pair<0>(a, b, c);
    }
    template <class A, class B, class C>
    [[gnu::always_inline]] fma_detail::SoftPair second_pair(const A& a, const B& b, const C& c) {
        return pair<1>(a, b, c);
    }

    bool near_tie() const { return watch_.near_tie(); }

private:
    template <int kHalf, class A, class B, class C>
    [[gnu::always_inline]] fma_detail::SoftPair pair(const A& a, const B& b, const C& c) {
        const fma_detail::Double2 sum = fma_detail::terms<kHalf>(a, b, c).sum();
        watch_.add(sum);
        return {fma_detail::pair_floats(sum)};
    }

    fma_detail::TieWatch watch_;
};

struct SoftFmaRoundedToOdd {
    using Float4 = fma_detail::Float4;

    template <class A, class B, class C>
    [[gnu::always_inline]] Float4 operator()(const A& a, const B& b, const C& c) const {
        using namespace fma_detail;
        return floats(terms<0>(opaque(a), opaque(b), opaque(c)).sum_rounded_to_odd(),
                      terms<1>(opaque(a), opaque(b), opaque(c)).sum_rounded_to_odd());
    }
    template <class A, class B, class C>
    [[gnu::always_inline]] Float4 first_pair(const A& a, const B& b, const C& c) const {
        return pair<0>(a, b, c);
    }
    template <class A, class B, class C>
    [[gnu::always_inline]] Float4 second_pair(const A& a, const B& b, const C& c) const {
        return pair<1>(a, b, c);
    }

private:
    template <int kHalf, class A, class B, class C>
    [[gnu::always_inline]] static Float4 pair(const A& a, const B& b, const C& c) {
        using namespace fma_detail;
        const Double2 sum = terms<kHalf>(opaque(a), opaque(b), opaque(c)).sum_rounded_to_odd();
        return floats(sum, sum);
    }
};

// Four lanes, as two halves of doubles; when a lane's sum lies near a tie,
// both halves are worked out again from the operands.
template <class A, class B, class C>
[[gnu::always_inline]] inline fma_detail::Float4 soft_fmaf(const A& a, const B& b, const C& c) {
    SoftFmaGathering gathering;
    const fma_detail::Float4 sum = gathering(a, b, c);
    if (gathering.near_tie()) [[unlikely]]
        return SoftFmaRoundedToOdd{}(a, b, c);
    return sum;
}

// One half of soft_fmaf, lanes 0 and 1 (kHalf 0) or 2 and 3 (kHalf 1),
// repeated in both halves.
template <int kHalf>
[[gnu::always_inline]] inline fma_detail::Float4 soft_fmaf_half(fma_detail::Float4 a,
                                                                fma_detail::Float4 b,
                                                                fma_detail::Float4 c) {
    SoftFmaGathering gathering;
    const fma_detail::Float4 sum =
        kHalf == 0 ? gathering.first_pair(a, b, c) : gathering.second_pair(a, b, c);
    if (gathering.near_tie()) [[unlikely]]
        return kHalf == 0 ? SoftFmaRoundedToOdd{}.first_pair(a, b, c)
                          : SoftFmaRoundedToOdd{}.second_pair(a, b, c);
    return sum;
}

#if defined(__aarch64__) || defined(__FMA__)
inline constexpr bool kHardwareFma = true;
#else
inline constexpr bool kHardwareFma = false;
#endif

// The filter sections (biquad.h, biquad_lanes.h): always inlined where
// fmadd is software, whose size would keep them out of line as calls that
// pass their operands through memory; elsewhere as the compiler sees fit.
#if defined(__aarch64__) || defined(__FMA__)
#define SPINDRIFT_SECTION_INLINE inline
#else
#define SPINDRIFT_SECTION_INLINE [[gnu::always_inline]] inline
#endif

// The fused multiply-add the module's arithmetic uses; its lane twin is in
// lanes.h.
[[gnu::always_inline]] inline float fmadd(float a, float b, float c) {
    if constexpr (kHardwareFma) return __builtin_fmaf(a, b, c);
    else return soft_fmaf(a, b, c);
}

// A coefficient that stays the same through a block, the b of fmadd: where
// fmadd is software, held as a double (WideFloat), converted once.
#if defined(__aarch64__) || defined(__FMA__)
using CoefficientScalar = float;
#else
using CoefficientScalar = WideFloat;
[[gnu::always_inline]] inline float fmadd(float a, WideFloat b, float c) {
    return soft_fmaf(a, b, c);
}
#endif

SPINDRIFT_ISA_END
