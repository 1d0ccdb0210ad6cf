// The fixed-point helpers at their edge values.
#include "module/q31.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int32_t kMin = INT32_MIN;

struct Binary {
    int32_t a, b, expected;
};

TEST(Q31Helpers, MultiplySaturatesOnlyMinusOneSquared) {
    // clang-format off
    const Binary cases[] = {
        {kMin, kMin, 0x7FFFFFFF},              // (-1)(-1) does not fit
        {kMin, 0x7FFFFFFF, -0x7FFFFFFF},       // exact
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFE},  // floor of (1 - 2^-31)^2
        {0x40000000, 0x40000000, 0x20000000},  // 1/2 * 1/2
        {kMin, 0x40000000, -0x40000000},
        {-1, 1, -1},                           // the shift rounds towards minus infinity
        {1, 1, 0},
        {0x7FFFFFFF, 0x40000000, 0x3FFFFFFF},  // one unit below 1/2
        {0, kMin, 0},
    };
    // clang-format on
    for (const Binary& c : cases) {
        EXPECT_EQ(q31_mul(c.a, c.b), c.expected) << c.a << " * " << c.b;
    }
}

TEST(Q31Helpers, AbsoluteValueSaturatesMinusOne) {
    const int32_t cases[][2] = {
        {kMin, 0x7FFFFFFF}, {kMin + 1, 0x7FFFFFFF}, {-5, 5}, {0, 0}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(q31_abs(c[0]), c[1]) << c[0];
}

TEST(Q31Helpers, WrappingAbsoluteValueLeavesMinusOne) {
    const int32_t cases[][2] = {
        {kMin, kMin}, {kMin + 1, 0x7FFFFFFF}, {-5, 5}, {0, 0}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(wrap_abs(c[0]), c[1]) << c[0];
}

TEST(Q31Helpers, SaturatingAddClampsBothEnds) {
    const Binary cases[] = {
        {0x7FFFFFFF, 1, 0x7FFFFFFF},
        {0x40000000, 0x40000000, 0x7FFFFFFF},
        {kMin, -1, kMin},
        {-0x40000000, -0x40000000, kMin},  // exactly representable, no clamp needed
        {kMin, 0x7FFFFFFF, -1},
        {5, -7, -2},
    };
    for (const Binary& c : cases) {
        EXPECT_EQ(q31_add_sat(c.a, c.b), c.expected) << c.a << " + " << c.b;
    }
}

TEST(Q31Helpers, ParabolicSineAtItsNamedPhases) {
    // Worked out by hand from a = |p|, t = a - 2^30, q = ((2^31-1 - |t|) * t) >> 31,
    // result = 2q + 2^30.
    // clang-format off
    const int32_t cases[][2] = {
        {0, 0},
        {0x20000000, 0x10000000},
        {-0x20000000, 0x10000000},
        {0x40000000, 0x40000000},
        {-0x40000000, 0x40000000},
        {0x60000000, 0x6FFFFFFE},
        {kMin, 0x7FFFFFFE},        // half a cycle: the top, one unit short of 2^31 - 1
        {0x7FFFFFFF, 0x7FFFFFFE},
        {1, 0},                    // q = floor(-2^30 (2^30 - 1) / 2^31) = -2^29
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(parabolic_sine(c[0]), c[1]) << std::hex << c[0];
}

TEST(Q31Helpers, ParabolicSineStaysInRangeAndIsEven) {
    for (int64_t p = kMin; p <= INT32_MAX; p += 0x00F0F0F1) {
        const auto phase = static_cast<int32_t>(p);
        const int32_t s = parabolic_sine(phase);
        ASSERT_GE(s, 0) << phase;
        ASSERT_LE(s, 0x7FFFFFFE) << phase;
        if (phase != kMin) {
            ASSERT_EQ(s, parabolic_sine(-phase)) << phase;
        }
    }
}

TEST(Q31Helpers, FullWeightSineIsOneUnitBelowThePlainSine) {
    for (int32_t p : {0x10000000, 0x40000000, -0x30000000, kMin}) {
        const int32_t plain = parabolic_sine(p);
        EXPECT_EQ(q31_mul(0x7FFFFFFF, plain), plain - 1) << p;
    }
}

}  // namespace
