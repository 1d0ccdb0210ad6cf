// The module's fused multiply-add on cases whose correctly rounded result is
// worked out by hand: where rounding the exact a * b + c in two steps (to
// double, then to float) gives another result. fma_test takes the
// instruction as its reference; wasm has none, and emscripten's C library
// fmaf rounds twice on the first three cases, so there these are the check.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "module/fma.h"

namespace {

struct Case {
    const char* what;
    float a, b, c;
    float exact;  // a * b + c rounded once to nearest, ties to even
};

constexpr float kTiny = std::numeric_limits<float>::denorm_min();
constexpr float kInf = std::numeric_limits<float>::infinity();

// clang-format off
const Case kCases[] = {
    // The product is just under half the smallest subnormal; rounded to
    // double first, the sum lands on a tie between the addend (513 times
    // the smallest subnormal) and its neighbour, and rounds up.
    {"subnormal result below a tie", 0x1.000002p-75f, 0x1.fffffcp-76f, 0x1.008p-140f, 0x1.008p-140f},
    // 1 + 2^-11 + 2^-24 - 2^-80: just below the tie between 1 + 2^-11 and
    // 1 + 2^-11 + 2^-23; the double sum is the tie itself.
    {"normal result below a tie", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -0x1p-80f, 0x1.002p+0f},
    {"normal result above a tie", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-80f, 0x1.002002p+0f},
    {"a tie, to even", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0.0f, 0x1.002p+0f},
    {"half the smallest subnormal, to even", kTiny, 0.5f, 0.0f, 0.0f},
    // 2^-126 - 2^-149 + 2^-150 - 2^-196: just below the tie between the
    // largest subnormal and 2^-126; the double sum is the tie.
    {"below the smallest normal, just below a tie", 0x1.000002p-75f, 0x1.fffffcp-76f, 0x1.fffffcp-127f, 0x1.fffffcp-127f},
    // 2^-126 + 2^-149 - 2^-150 + 2^-196: just above the tie after 2^-126.
    {"the smallest normal, just above a tie", -0x1.000002p-75f, 0x1.fffffcp-76f, 0x1.000002p-126f, 0x1.000002p-126f},
    {"cancels to +0", 3.0f, 0.5f, -1.5f, 0.0f},
    {"-0 plus -0", -0.0f, 1.0f, -0.0f, -0.0f},
    {"overflow", std::numeric_limits<float>::max(), 2.0f, 0.0f, kInf},
};
// clang-format on

TEST(FmaCases, RoundsTheExactValueOnce) {
    for (const Case& c : kCases) {
        for (const auto& [a, b] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
            const float got = fmadd(a, b, c.c);
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(c.exact))
                << c.what << ": " << std::hexfloat << a << " * " << b << " + " << c.c << " gave "
                << got << ", not " << c.exact;
        }
    }
}

TEST(FmaCases, InfinityMinusInfinityIsNaN) { EXPECT_TRUE(std::isnan(fmadd(kInf, 1.0f, -kInf))); }

}  // namespace
