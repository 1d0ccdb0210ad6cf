// mapCurve and power: exact at the ends, and the correctly rounded float of
// the double-precision curve, so both architectures give the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/engine.h"

namespace {

using spindrift::Instance;
using spindrift::Module;

class Curves : public ::testing::Test {
protected:
    // Goes through the instance's host table, the same way a module's routine reaches these
    // functions.
    float curve(int32_t steps, int32_t kind, int32_t index, float top, float bottom) {
        return inst.host()->mapCurve(steps, kind, index, top, bottom);
    }
    float power(float base, float exponent) { return inst.host()->power(base, exponent); }

    // Declared before inst because inst is built from it; members are destroyed in reverse order,
    // so the module also outlives the instance.
    Module m{PROBE_PATH};
    Instance inst{m};
};

// Comparing bit patterns is stricter than comparing floats, where 0.0 equals -0.0.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Index 0 gives bottom and index steps - 1 gives top. With 101 steps from -24 to 0, index 25 is
// -24 + 24 x 25/100 = -18.
struct CurveCase {
    int32_t steps, kind, index;
    float top, bottom, expected;
};

TEST_F(Curves, TheStraightLineIsExactWhereTheHandlersRelyOnIt) {
    // clang-format off
    const CurveCase cases[] = {
        {151, 0, 100, 1.5f, 0.0f, 1.0f},    // Level and Arena output level
        {101, 0, 100, 0.0f, -24.0f, 0.0f},  // Gain 100
        {101, 0, 0, 0.0f, -24.0f, -24.0f},  // Gain 0
        {101, 0, 50, 0.0f, -24.0f, -12.0f},
        {101, 0, 25, 0.0f, -24.0f, -18.0f},
        {3, 0, 1, 1.0f, 0.0f, 0.5f},
        {101, 3, 50, 0.0f, -24.0f, -12.0f},  // other kinds are the line
        {101, 0, 150, 0.0f, -24.0f, 0.0f},   // beyond the ends: the ends
        {101, 0, -3, 0.0f, -24.0f, -24.0f},
        {1, 0, 0, 1.0f, 0.5f, 0.5f},         // a single step: the bottom
    };
    // clang-format on
    for (const CurveCase& c : cases) {
        EXPECT_EQ(bits(curve(c.steps, c.kind, c.index, c.top, c.bottom)), bits(c.expected))
            << c.steps << " " << c.kind << " " << c.index;
    }
}

TEST_F(Curves, TheLineIsComputedInFloat) {
    for (int32_t i = 0; i <= 100; ++i) {
        // Division, product and sum are each rounded to float here. A line worked out in double
        // and rounded once could differ in the last bit, and the comparison is by bits.
        const float x = static_cast<float>(i) / 100.0f;
        // The last index expects the top value itself rather than a computed one.
        const float expected = i == 100 ? 0.0f : -24.0f + 24.0f * x;
        EXPECT_EQ(bits(curve(101, 0, i, 0.0f, -24.0f)), bits(expected)) << i;
    }
}

// Kind 5 gives bottom + (top - bottom) x sin(pi/2 x index / (steps - 1)). Halfway along a rise
// from 0 to 1 that is about 0.7071, where the straight line would give 0.5.
TEST_F(Curves, TheEqualPowerCurveIsAQuarterSineExactAtBothEnds) {
    const CurveCase ends[] = {
        {101, 5, 0, 1.0f, 0.0f, 0.0f},
        {101, 5, 100, 1.0f, 0.0f, 1.0f},
        {11, 5, 0, 0.0f, 1.0f, 1.0f},
        {11, 5, 10, 0.0f, 1.0f, 0.0f},
    };
    for (const CurveCase& c : ends) {
        EXPECT_EQ(bits(curve(c.steps, c.kind, c.index, c.top, c.bottom)), bits(c.expected));
    }
    // Starts below the curve's first value, 0, so that the strict comparison also holds at index
    // 0.
    float previous = -1.0f;
    for (int32_t i = 0; i <= 100; ++i) {
        const double s = std::sin(M_PI / 2 * (i / 100.0));
        const float v = curve(101, 5, i, 1.0f, 0.0f);
        EXPECT_EQ(bits(v), bits(static_cast<float>(s))) << i;
        // Strictly greater: no two neighbouring steps may round to the same float.
        EXPECT_GT(v, previous);
        previous = v;
    }
    for (int32_t i = 0; i <= 10; ++i) {
        // The falling curve, from bottom 1 to top 0: at index 5 it is 1 - 0.7071, about 0.2929.
        // The subtraction is done in double, so the only rounding to float comes at the end.
        const double s = 1.0 - std::sin(M_PI / 2 * (i / 10.0));
        EXPECT_EQ(bits(curve(11, 5, i, 0.0f, 1.0f)), bits(static_cast<float>(s))) << i;
    }
}

struct PowerCase {
    float base, exponent, expected;
};

// These results are exactly representable as floats, so there is no rounding to allow for. The
// last case would come out as 0 if subnormal results were flushed to zero.
TEST_F(Curves, PowerIsExactWhereTheResultIs) {
    // clang-format off
    const PowerCase cases[] = {
        {10.0f, 0.0f, 1.0f},   {std::bit_cast<float>(0x3A83126Fu), 0.0f, 1.0f},
        {2.0f, 3.0f, 8.0f},    {2.0f, -1.0f, 0.5f},
        {4.0f, 0.5f, 2.0f},    {10.0f, 2.0f, 100.0f},
        {10.0f, 1.0f, 10.0f},  {1.0f, 1e9f, 1.0f},
        {0.0f, 2.0f, 0.0f},    {-2.0f, 3.0f, -8.0f},
        {2.0f, -149.0f, std::bit_cast<float>(1u)},  // the smallest subnormal
    };
    // clang-format on
    for (const PowerCase& c : cases) {
        EXPECT_EQ(bits(power(c.base, c.exponent)), bits(c.expected)) << c.base << "^" << c.exponent;
    }
}

// Finite arguments can also leave the float range: 10^40 is above the largest float and gives
// infinity, 10^-50 is below the smallest subnormal and gives 0. A negative base has a real result
// only for whole exponents.
TEST_F(Curves, PowerOfZeroInfinityAndNegativeBasesFollowsPow) {
    const float inf = INFINITY;
    // clang-format off
    const PowerCase cases[] = {
        {0.0f, -1.0f, inf},  {inf, 2.0f, inf},    {inf, -1.0f, 0.0f},  {0.5f, inf, 0.0f},
        {2.0f, inf, inf},    {2.0f, -inf, 0.0f},  {-2.0f, -1.0f, -0.5f}, {-3.0f, 2.0f, 9.0f},
        {10.0f, 40.0f, inf}, {10.0f, -50.0f, 0.0f},
    };
    // clang-format on
    for (const PowerCase& c : cases) {
        EXPECT_EQ(bits(power(c.base, c.exponent)), bits(c.expected)) << c.base << "^" << c.exponent;
    }
    // NaN has many bit patterns, so these three are tested with isnan instead of by bits.
    EXPECT_TRUE(std::isnan(power(-2.0f, 0.5f)));
    EXPECT_TRUE(std::isnan(power(NAN, 2.0f)));
    EXPECT_TRUE(std::isnan(power(2.0f, NAN)));
}

TEST_F(Curves, PowerIsTheRoundedDoublePowerOnAGrid) {
    const float bases[] = {
        std::bit_cast<float>(0x3A83126Fu), 0.01f, 0.5f, 0.9f, 1.5f, 2.0f, 10.0f, 123.4f};
    for (const float base : bases) {
        for (int k = -48; k <= 48; ++k) {
            // Exponents run from -3 to 3 in sixteenths, which a float holds exactly.
            const float exponent = static_cast<float>(k) / 16.0f;
            // The float base is widened, not replaced by its decimal: for 0.01f the expected power
            // is that of the nearest float to 0.01. The result is rounded to float once.
            const float expected = static_cast<float>(std::pow(double(base), double(exponent)));
            EXPECT_EQ(bits(power(base, exponent)), bits(expected)) << base << "^" << exponent;
        }
    }
}

TEST_F(Curves, PowerOfTheGainCurveMatchesTheRoundedDoublePower) {
    // The Gain handler's use: 10^(d x 0.05) for d on the line 0 .. -24.
    const float kTwentieth = std::bit_cast<float>(0x3D4CCCCDu);
    for (int32_t g = 0; g <= 100; ++g) {
        const float d = curve(101, 0, g, 0.0f, -24.0f);
        // Rounded to float before the power is taken, so the expected value has to start from the
        // same rounded exponent. For g = 50, d is -12, e about -0.6 and the result about 0.251.
        const float e = d * kTwentieth;
        const float expected = static_cast<float>(std::pow(10.0, double(e)));
        EXPECT_EQ(bits(power(10.0f, e)), bits(expected)) << g;
    }
}

}  // namespace
