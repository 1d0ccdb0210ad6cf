// The soak's bound holds the output of a ringing instance, and loses its
// finiteness exactly when a loop's gain reaches 1 (the soak reports that).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "output_bound.h"
#include "slot_map.h"
#include "tests/support/case_name.h"
#include "tests/support/test_input.h"

namespace {

// One gain to push and the verdict expected of bound(). The value goes straight into the parameter
// slot, so its sign counts only through observe(), which takes magnitudes: -1.5 is judged as a
// loop gain of 1.5.
struct LoopCase {
    const char* name;
    int slot;
    float value;
    bool finite;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

// The last case goes through l1_norm() instead of loop(): offset 3 in a biquad's slots (b0 b1 b2
// a1 a2) is a1, and an impulse response that does not die away gives an infinite norm.
const LoopCase kLoops[] = {
    {"settled", param::dwellCoupling, 0.8f, true},
    {"coupling-at-1", param::dwellCoupling, 1.0f, false},
    {"arena-comb-feedback-at-1", param::arenaDampFb, 1.0f, false},
    {"arena-diffusion-feedback-above-1", param::arenaDiffFb, -1.5f, false},
    {"unstable-output-section", param::outputEq3 + 3, 1.5f, false},
};

class BoundLoops : public testing::TestWithParam<LoopCase> {};

TEST_P(BoundLoops, FiniteOnlyWhileEveryLoopDecays) {
    const LoopCase& c = GetParam();
    spindrift::Module module(SPINDRIFT_MODULE_PATH);
    spindrift::Instance instance(module);
    ASSERT_TRUE(instance.startSettled({1, 0, 2, 100, 100, 100, 0, 1}));
    spindrift_test::OutputBound bound(instance);
    spindrift_test::InputSource source(3);
    std::array<float, spindrift_test::kInputSamples> block;
    double peak = 0;
    for (int b = 0; b < 800; ++b) {
        source.fill(spindrift_test::Input::FullScaleNoise, b, block.data());
        // The peak is passed as a constant, so the check rests on the noise staying within -1..1.
        // The second observe() adds the slots' values at the block's end; its default peak of 0
        // leaves the stored one alone.
        bound.observe(1.0f);
        instance.process(block.data());
        bound.observe();
        for (float v : block) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    EXPECT_TRUE(std::isfinite(bound.bound()));
    EXPECT_LE(peak, bound.bound());
    // No block is processed after this write, so observe() reads exactly this value. The envelopes
    // only grow, so the finite checks have to come first.
    instance.params()->slot[c.slot].f = c.value;
    bound.observe();
    EXPECT_EQ(std::isfinite(bound.bound()), c.finite);
}

INSTANTIATE_TEST_SUITE_P(Loops, BoundLoops, testing::ValuesIn(kLoops), spindrift::test::CaseName{});

}  // namespace
