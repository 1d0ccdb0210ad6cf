// run() must not touch the heap: not at the first block, which starts the
// instance, not when controls change, not when posted routines fall due, not
// in the rate converters at other rates than 48 kHz, not when the output
// moves to the dry path and back, and not when a block too loud for the
// reverb makes it start again from its settled state.
#include <gtest/gtest.h>

#include <limits>

#include "lv2_host.h"
#include "tests/support/alloc_counter.h"

namespace spindrift::lv2::test {
namespace {

using spindrift::test::allocations_during;

class Lv2Realtime : public ::testing::TestWithParam<double> {};

TEST_P(Lv2Realtime, RunAllocatesNothing) {
    if (!spindrift::test::allocation_counter_active())
        GTEST_SKIP() << "the allocator belongs to a sanitizer";
    PluginLibrary library(SPINDRIFT_LV2_BUNDLE);
    PluginInstance plugin(library, GetParam());
    plugin.activate();
    Stereo in = test_signal(96000);
    // Non-finite input, and finite input that makes the output non-finite.
    for (size_t n = 70000; n < 70064; ++n) in.left[n] = std::numeric_limits<float>::quiet_NaN();
    for (size_t n = 90000; n < 90064; ++n) in.left[n] = in.right[n] = 3.4e38f;
    Stereo out = in;
    // Every parameter changes, and the switches post their re-opens; off
    // without trail long enough to go quiet, then on again.
    // clang-format off
    const std::vector<ControlChange> changes = {
        {0, kOnOff, 1},     {2000, kDwell, 10}, {4000, kMode, 2},  {6000, kGain, 30},
        {8000, kWetMix, 5}, {10000, kMono, 1},  {12000, kOnOff, 0}, {16000, kTrail, 0},
        {20000, kOnOff, 1}, {30000, kTrail, 1}, {40000, kTrail, 0}, {40000, kOnOff, 0},
        {80000, kOnOff, 1},
    };
    // clang-format on
    const uint32_t sizes[] = {17, 64, 1, 200, 0, 1000, 63};
    size_t done = 0, next = 0, calls = 0, allocations = 0;
    while (done < in.frames()) {
        while (next < changes.size() && changes[next].frame <= done) {
            plugin.set(changes[next].port, changes[next].value);
            ++next;
        }
        const uint32_t n = static_cast<uint32_t>(
            std::min<size_t>(sizes[calls++ % std::size(sizes)], in.frames() - done));
        allocations += allocations_during([&] {
            plugin.run(in.left.data() + done, in.right.data() + done, out.left.data() + done,
                       out.right.data() + done, n);
        });
        done += n;
    }
    EXPECT_EQ(allocations, 0u) << "over " << calls << " run() calls";
}

INSTANTIATE_TEST_SUITE_P(AtRates, Lv2Realtime, ::testing::Values(48000.0, 44100.0, 96000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

}  // namespace
}  // namespace spindrift::lv2::test
