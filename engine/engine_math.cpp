// Curve mapping and power, computed the same way on every architecture:
// series in double with a fixed order of operations, no libm (only the
// classification builtins of <cmath>).
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine_impl.h"

namespace spindrift::detail {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kTwoOverLn2 = 2.0 / kLn2;  // turns 2·atanh into log2
constexpr double kSqrtHalf = 0.70710678118654752440;

// Taylor terms: enough that the last is below 2^-60 of the sum on the ranges
// used (|x| <= pi/2 for sin, |x| <= ln2/2 for exp, |s| <= 0.172 for atanh).
constexpr int kSinTerms = 12;
constexpr int kExpTerms = 18;
constexpr int kAtanhTerms = 14;

// sin(t) for t in [0, pi/2].
double sine(double t) {
    const double t2 = t * t;
    double term = t;
    double sum = t;
    for (int k = 1; k < kSinTerms; ++k) {
        term = -term * t2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// e^t for |t| <= ln2/2.
double exp_small(double t) {
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < kExpTerms; ++k) {
        term = term * t / static_cast<double>(k);
        sum += term;
    }
    return sum;
}

// 2^n for the integers where double is normal.
double two_to(int n) { return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52); }

// log2(x) for a finite float x > 0 (normal as a double): x = m·2^e with m in
// [sqrt(1/2), sqrt(2)), and log2(m) = 2/ln2 · atanh((m-1)/(m+1)).
double log2_positive(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    int e = static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    if (m >= 2.0 * kSqrtHalf) {
        m *= 0.5;
        e += 1;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double power = s;
    double sum = s;
    for (int k = 1; k < kAtanhTerms; ++k) {
        power *= s2;
        sum += power / static_cast<double>(2 * k + 1);
    }
    return static_cast<double>(e) + kTwoOverLn2 * sum;
}

// 2^y for finite y; saturates far outside float's range.
double exp2_of(double y) {
    if (y > 200.0) return two_to(200);
    if (y < -200.0) return 0.0;
    const double rounded = y < 0 ? -static_cast<double>(static_cast<int>(-y + 0.5))
                                 : static_cast<double>(static_cast<int>(y + 0.5));
    const double f = y - rounded;
    return exp_small(f * kLn2) * two_to(static_cast<int>(rounded));
}

bool is_integer(float v) {
    if (std::isinf(v)) return false;
    if (v >= 8388608.0f || v <= -8388608.0f) return true;  // beyond 2^23 every float is
    return static_cast<float>(static_cast<int32_t>(v)) == v;
}
bool is_odd_integer(float v) {
    if (!is_integer(v) || v >= 16777216.0f || v <= -16777216.0f) return false;
    return (static_cast<int32_t>(v) & 1) != 0;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

double quarter_sine(double x) { return sine(kHalfPi * x); }

float map_curve(int32_t steps, int32_t kind, int32_t index, float top, float bottom) {
    const int32_t last = steps - 1;
    if (last <= 0 || index <= 0) return bottom;
    if (index >= last) return top;
    if (kind == kCurveEqualPower) {
        const double x = static_cast<double>(index) / static_cast<double>(last);
        const double range = static_cast<double>(top) - static_cast<double>(bottom);
        return static_cast<float>(static_cast<double>(bottom) + range * quarter_sine(x));
    }
    // Every other kind is the straight line.
    const float x = static_cast<float>(index) / static_cast<float>(last);
    const float range = top - bottom;
    const float scaled = range * x;
    return bottom + scaled;
}

float power(float base, float exponent) {
    if (exponent == 0.0f) return 1.0f;
    if (base == 1.0f) return 1.0f;
    if (std::isnan(base) || std::isnan(exponent)) return base + exponent;
    float sign = 1.0f;
    if (base < 0.0f) {
        if (!is_integer(exponent)) return std::numeric_limits<float>::quiet_NaN();
        if (is_odd_integer(exponent)) sign = -1.0f;
        base = -base;
    }
    if (base == 0.0f) return exponent > 0.0f ? 0.0f * sign : kInf * sign;
    if (std::isinf(exponent)) return (base > 1.0f) == (exponent > 0.0f) ? kInf : 0.0f;
    if (std::isinf(base)) return exponent > 0.0f ? kInf * sign : 0.0f * sign;
    const double y = static_cast<double>(exponent) * log2_positive(base);
    return sign * static_cast<float>(exp2_of(y));
}

}  // namespace spindrift::detail
