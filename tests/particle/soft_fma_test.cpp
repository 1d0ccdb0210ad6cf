// The module's fmaf for CPUs without FMA3 against the C library's, which
// rounds the exact a * b + c once: every finite result bit for bit, NaN
// where the library gives NaN.
#include "module/soft_fma.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

void expect_fma(float a, float b, float c) {
    const float want = std::fma(a, b, c);
    const float got = soft_fmaf(a, b, c);
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << a << " * " << b << " + " << c;
    } else {
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
            << std::hexfloat << a << " * " << b << " + " << c << ": got " << got << ", want "
            << want;
    }
}

struct Case {
    const char* what;
    float a, b, c;
};

const float kInf = std::numeric_limits<float>::infinity();
const float kMax = std::numeric_limits<float>::max();
const float kTiny = std::numeric_limits<float>::denorm_min();

const Case kCases[] = {
    // 1 + 2^-11 + 2^-24 + 2^-80: rounding the double sum again would land on
    // the tie and round down; the exact value lies above it.
    {"double rounding up", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-80f},
    {"double rounding down", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -0x1p-80f},
    {"tie on the product alone", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0.0f},
    {"negative tie", -(1.0f + 0x1p-12f), 1.0f + 0x1p-12f, -0x1p-80f},
    {"cancels to +0", 3.0f, 0.5f, -1.5f},
    {"-0 plus -0", -0.0f, 1.0f, -0.0f},
    {"-0 plus +0", -0.0f, 1.0f, 0.0f},
    {"+0 product plus -0", 0.0f, -0.0f, 0.0f},
    {"subnormal result", 0x1p-70f, 0x1p-70f, kTiny},
    {"subnormal from cancellation", 1.0f + 0x1p-23f, 0x1p-126f, -0x1p-126f},
    {"smallest subnormal halved", kTiny, 0.5f, 0.0f},
    {"overflow", kMax, 2.0f, 0.0f},
    {"just below the overflow threshold", kMax, 1.0f, 0x1p103f},
    {"the overflow threshold", kMax, 1.0f, 0x1p104f},
    {"largest plus a tiny loss", kMax, 1.0f, -kTiny},
    {"infinite product", kInf, 2.0f, 1.0f},
    {"negative infinity", -kInf, 2.0f, 1.0f},
    {"infinite addend", 2.0f, 3.0f, -kInf},
    {"inf minus inf", kInf, 1.0f, -kInf},
    {"zero times inf", 0.0f, kInf, 1.0f},
    {"NaN operand", std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f},
    {"huge product, tiny addend", 0x1p100f, 0x1p27f, 0x1p-149f},
    {"product near the addend", 0x1.fffffep-1f, 0x1.fffffep-1f, -0x1.fffffcp-1f},
};

TEST(SoftFma, RoundsTheExactValueOnceOnEdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        expect_fma(c.a, c.b, c.c);
        expect_fma(c.b, c.a, c.c);
    }
}

// Random bit patterns, and triples whose product and addend overlap so that
// the sum cancels or rounds near a tie.
TEST(SoftFma, MatchesTheLibraryOnRandomOperands) {
    std::mt19937 rng(20261221);
    auto any = [&] { return std::bit_cast<float>(static_cast<uint32_t>(rng())); };
    auto near_one = [&] {
        const uint32_t bits = 0x3F800000u | (static_cast<uint32_t>(rng()) & 0x007FFFFFu);
        return std::bit_cast<float>(bits ^ (rng() & 1u ? 0x80000000u : 0u));
    };
    for (int n = 0; n < 1000000; ++n) {
        expect_fma(any(), any(), any());
        const float a = near_one(), b = near_one();
        const float c = -a * b * std::ldexp(1.0f, static_cast<int>(rng() % 3) - 1) +
                        std::ldexp(near_one(), -static_cast<int>(rng() % 60));
        expect_fma(a, b, c);
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
