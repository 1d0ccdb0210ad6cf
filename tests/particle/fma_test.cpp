// The module's software fused multiply-add, scalar and on lanes, against the
// instruction: every finite result bit for bit, NaN where the instruction
// gives NaN.
#include "module/fma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "hardware_fma.h"
#include "module/lanes.h"

namespace {

using Float4 = float __attribute__((vector_size(16)));

// A failure unless got is the instruction's result for a * b + c: the same
// bits, or NaN where the instruction gives NaN. `where` and `lane` (-1: none)
// say which result; the message is made only for a failure, for millions of
// results pass.
void expect_hardware_result(float got, float a, float b, float c, const char* where,
                            int lane = -1) {
    const float want = hardware_fmaf(a, b, c);
    const bool same = std::isnan(want)
                          ? std::isnan(got)
                          : std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want);
    if (same) return;
    testing::Message which;
    which << where;
    if (lane >= 0) which << " lane " << lane;
    ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << ": got " << got << ", want "
                  << want << " (" << which << ")";
}

// The scalar form, and the lane form with the triple in each lane in turn
// (the other lanes hold other triples of the same kind).
void expect_fma(float a, float b, float c) {
    expect_hardware_result(soft_fmaf(a, b, c), a, b, c, "scalar");
    const Float4 la = {a, b, c, -a}, lb = {b, c, a, b}, lc = {c, a, b, -c};
    const Float4 got = soft_fmaf(la, lb, lc);
    for (int i = 0; i < 4; ++i)
        expect_hardware_result(got[i], la[i], lb[i], lc[i], "four lanes,", i);
    // Each half alone, its result in both halves.
    const Float4 low = soft_fmaf_half<0>(la, lb, lc), high = soft_fmaf_half<1>(la, lb, lc);
    for (int i = 0; i < 4; ++i) {
        expect_hardware_result(low[i], la[i % 2], lb[i % 2], lc[i % 2], "low half,", i);
        expect_hardware_result(high[i], la[2 + i % 2], lb[2 + i % 2], lc[2 + i % 2], "high half,",
                               i);
    }
}

struct Case {
    const char* what;
    float a, b, c;
};

const float kInf = std::numeric_limits<float>::infinity();
const float kMax = std::numeric_limits<float>::max();
const float kTiny = std::numeric_limits<float>::denorm_min();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// clang-format off
const Case kCases[] = {
    // 1 + 2^-11 + 2^-24 + 2^-80: rounding the double sum again would land on
    // the tie and round down; the exact value lies above it.
    {"double rounding up", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-80f},
    {"double rounding down", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -0x1p-80f},
    {"tie on the product alone", 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0.0f},
    {"negative tie", -(1.0f + 0x1p-12f), 1.0f + 0x1p-12f, -0x1p-80f},
    {"tie to even from above, odd neighbour below", 1.0f + 0x1p-23f, 1.0f + 0x1p-12f, -0x1p-90f},
    {"sum inexact in double, just below a power of two", 1.0f - 0x1p-24f, 1.0f, -0x1p-100f},
    {"cancels to +0", 3.0f, 0.5f, -1.5f},
    {"-0 plus -0", -0.0f, 1.0f, -0.0f},
    {"-0 plus +0", -0.0f, 1.0f, 0.0f},
    {"+0 product plus -0", 0.0f, -0.0f, 0.0f},
    {"-0 product plus +0", -0.0f, 0.0f, 0.0f},
    {"a tiny negative product lost in -0", -0x1p-100f, 0x1p-100f, -0.0f},
    {"subnormal result", 0x1p-70f, 0x1p-70f, kTiny},
    {"subnormal from cancellation", 1.0f + 0x1p-23f, 0x1p-126f, -0x1p-126f},
    {"smallest subnormal halved", kTiny, 0.5f, 0.0f},
    {"smallest subnormal halved, a hair more", kTiny, 0.5f + 0x1p-24f, 0.0f},
    {"subnormal tie below the smallest", kTiny, 1.5f, 0.0f},
    {"product below the subnormals, subnormal addend", 0x1.000002p-75f, 0x1.fffffcp-76f, 0x1.008p-140f},
    {"the same negated", -0x1.000002p-75f, 0x1.fffffcp-76f, -0x1.008p-140f},
    {"subnormal tie broken by a product far below", 0x1p-100f, 0x1p-60f, 0x1.8p-148f},
    {"rounds up into the normals", 0x1.fffffep-64f, 0x1p-63f, 0x1p-149f},
    // (1 + 2^-23)(1 - 2^-23) 2^-150 = 2^-150 - 2^-196 after the largest
    // subnormal: just below the tie before 2^-126, which the double sum is.
    {"a subnormal tie below the smallest normal, from below", 0x1.000002p-75f, 0x1.fffffcp-76f, 0x1.fffffcp-127f},
    // The same taken from 2^-126 + 2^-149: just above the tie after 2^-126.
    {"a tie above the smallest normal, from above", -0x1.000002p-75f, 0x1.fffffcp-76f, 0x1.000002p-126f},
    {"the first of these negated", -0x1.000002p-75f, 0x1.fffffcp-76f, -0x1.fffffcp-127f},
    {"overflow", kMax, 2.0f, 0.0f},
    {"negative overflow", kMax, -2.0f, 0.0f},
    {"just below the overflow threshold", kMax, 1.0f, 0x1p103f},
    {"the overflow threshold", kMax, 1.0f, 0x1p104f},
    {"largest plus a tiny loss", kMax, 1.0f, -kTiny},
    {"largest product of floats", kMax, kMax, -kMax},
    {"infinite product", kInf, 2.0f, 1.0f},
    {"negative infinity", -kInf, 2.0f, 1.0f},
    {"infinite addend", 2.0f, 3.0f, -kInf},
    {"inf minus inf", kInf, 1.0f, -kInf},
    {"zero times inf", 0.0f, kInf, 1.0f},
    {"NaN operand", kNaN, 1.0f, 1.0f},
    {"NaN addend", 1.0f, 1.0f, kNaN},
    {"huge product, tiny addend", 0x1p100f, 0x1p27f, 0x1p-149f},
    {"huge product, tiny negative addend", 0x1p100f, 0x1p27f, -0x1p-149f},
    {"product near the addend", 0x1.fffffep-1f, 0x1.fffffep-1f, -0x1.fffffcp-1f},
};
// clang-format on

TEST(SoftFma, RoundsTheExactValueOnceOnEdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        expect_fma(c.a, c.b, c.c);
        expect_fma(c.b, c.a, c.c);
    }
}

// The random cases of the tests below run in full natively: on x86_64 the module takes
// the software form where the CPU has no FMA3. Under emulation (AArch64,
// whose module has the instruction and builds the software form only for
// this test) a fiftieth of them.
#if defined(__x86_64__)
constexpr int kRandomShare = 1;
#else
constexpr int kRandomShare = 50;
#endif

// A run of steps (fused_run), as the build has it: here, without FMA3, the
// software steps whose near-tie tests are read once, after the run, and which
// work it out again when one was near a tie; with FMA3 or on AArch64, the
// instruction. Each step takes the one before (four lanes, a pair, four lanes
// again), and each lane of each (lanes 0 and 1 of the pair) must be the
// instruction's result for its operands.
void expect_fused_run(float a, float b, float c) {
    const Float4 la = {a, b, c, -a}, lb = {b, c, a, b}, lc = {c, a, b, -c};
    struct Steps {
        Float4 first, pair, last;
    };
    const Steps got = fused_run([&](auto& fma) {
        const auto first = fma(la, lb, lc);
        const auto pair = fma.first_pair(lb, first, la);
        return Steps{Float4(first), Float4(pair), Float4(fma(pair, lc, first))};
    });
    for (int i = 0; i < 4; ++i) {
        expect_hardware_result(got.first[i], la[i], lb[i], lc[i], "run, first step,", i);
        if (i < 2)  // what a pair step gives in lanes 2 and 3 is the build's own
            expect_hardware_result(got.pair[i], lb[i], got.first[i], la[i], "run, pair step,", i);
        expect_hardware_result(got.last[i], got.pair[i], lc[i], got.first[i], "run, last step,", i);
    }
}

TEST(SoftFma, RunsOfStepsRoundEachStepOnce) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        expect_fused_run(c.a, c.b, c.c);
        expect_fused_run(c.b, c.a, c.c);
    }
    std::mt19937 rng(20261223);
    auto near_one = [&] {
        return std::bit_cast<float>(0x3F800000u | (static_cast<uint32_t>(rng()) & 0x007FFFFFu));
    };
    for (int n = 0; n < 200000 / kRandomShare; ++n) {
        // Sums that cancel or land near ties, and subnormal ones.
        const float a = near_one(), b = near_one();
        expect_fused_run(a, b, -a * b + std::ldexp(near_one(), -static_cast<int>(rng() % 60)));
        expect_fused_run(std::ldexp(a, -70), std::ldexp(b, -70), std::ldexp(near_one(), -140));
        if (testing::Test::HasFailure()) return;
    }
}

// The lanes' near-tie test (TieWatch, which reads its sums' bits in its own
// way) against the scalar one, on sums either side of each of its edges, in
// either lane, and over several sums at once. Zeros and plain sums must stay
// clear: silence and the filters' unused lanes take the short path.
TEST(SoftFma, LanesReadTheSameSumsAsNearTiesAsTheScalarTest) {
    using fma_detail::Double2, fma_detail::TieWatch, fma_detail::near_tie;
    const double kTie = 1.0 + 0x1p-24;                 // between 1 and 1 + 2^-23
    const double kOverflowThreshold = 0x1.ffffffp127;  // the tie above the largest float
    const double kSums[] = {0.0,
                            -0.0,
                            1.0,
                            -1.5,
                            0x1.5p40,
                            kTie,
                            -kTie,
                            kTie + 0x1p-52,
                            kTie - 0x1p-52,
                            0x1.8p-126 + 0x1p-151,
                            kOverflowThreshold,
                            -kOverflowThreshold,
                            0x1p-126,
                            -0x1p-126,
                            0x1p-126 + 0x1p-178,
                            0x1p-126 - 0x1p-179,
                            0x1p-140,
                            -0x1p-149,
                            0x1p-150,
                            0x1p-300,
                            kInf,
                            -kInf,
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double x : kSums) {
        for (const double y : kSums) {
            TieWatch pair;
            pair.add(Double2{x, y});
            EXPECT_EQ(pair.near_tie(), near_tie(x) || near_tie(y))
                << std::hexfloat << x << ", " << y;
            TieWatch run;
            run.add(Double2{1.0, 2.0});
            run.add(Double2{x, 0.0});
            run.add(Double2{-0.0, y});
            EXPECT_EQ(run.near_tie(), near_tie(x) || near_tie(y))
                << std::hexfloat << x << ", " << y;
        }
    }
    TieWatch clear;
    clear.add(Double2{0.0, -0.0});
    clear.add(Double2{1.0, -0x1p-100});
    EXPECT_FALSE(clear.near_tie());
    EXPECT_TRUE(near_tie(kTie));
    EXPECT_TRUE(near_tie(-0x1p-140));
}

TEST(SoftFma, TheCaseAnUnfusedLibraryGetsWrong) {
    EXPECT_EQ(soft_fmaf(0x1.000002p-75f, 0x1.fffffcp-76f, 0x1.008p-140f), 0x1.008p-140f);
}

// Random bit patterns; triples whose product and addend overlap so that the
// sum cancels or rounds near a tie; and results among the subnormals. Natively
// some four million triples.
TEST(SoftFma, MatchesTheInstructionOnRandomOperands) {
    constexpr int kRounds = 1000000 / kRandomShare;
    std::mt19937 rng(20261221);
    auto any = [&] { return std::bit_cast<float>(static_cast<uint32_t>(rng())); };
    auto near_one = [&] {
        const uint32_t bits = 0x3F800000u | (static_cast<uint32_t>(rng()) & 0x007FFFFFu);
        return std::bit_cast<float>(bits ^ (rng() & 1u ? 0x80000000u : 0u));
    };
    auto scaled = [&](int exponent) { return std::ldexp(near_one(), exponent); };
    for (int n = 0; n < kRounds; ++n) {
        expect_fma(any(), any(), any());
        const float a = near_one(), b = near_one();
        const float c = -a * b * std::ldexp(1.0f, static_cast<int>(rng() % 3) - 1) +
                        std::ldexp(near_one(), -static_cast<int>(rng() % 60));
        expect_fma(a, b, c);
        // Products from 2^-160 to 2^-120 beside addends of the same range.
        expect_fma(scaled(-60 - static_cast<int>(rng() % 20)),
                   scaled(-60 - static_cast<int>(rng() % 20)),
                   scaled(-120 - static_cast<int>(rng() % 35)));
        if (testing::Test::HasFailure()) return;
    }
}

// Sums a hair beside a tie, above and below it, at every exponent from the
// subnormals to the overflow threshold: the addend c, and a product of half
// c's spacing times (1 + k 2^-23)(1 - k 2^-23) = 1 - k^2 2^-46, either sign,
// both factors floats. For small k the double sum is the tie itself; for
// larger k it lies beside it.
TEST(SoftFma, MatchesTheInstructionBesideTies) {
    std::mt19937 rng(20261222);
    for (int n = 0; n < 2000000 / kRandomShare; ++n) {
        const uint32_t exponentField = rng() % 255;  // 0: c is subnormal
        const uint32_t cBits = (rng() & 0x807FFFFFu) | (exponentField << 23);
        const float c = std::bit_cast<float>(cBits);
        const int halfSpacing = static_cast<int>(std::max(exponentField, 1u)) - 151;
        const int k = 1 + static_cast<int>(rng() % 2048);
        const float up = 1.0f + static_cast<float>(k) * 0x1p-23f;
        const float down = 1.0f - static_cast<float>(k) * 0x1p-23f;
        const float a = std::ldexp(rng() & 1u ? -up : up, halfSpacing / 2);
        const float b = std::ldexp(down, halfSpacing - halfSpacing / 2);
        expect_fma(a, b, c);
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
