// run() must not touch the heap: not at the first block, which starts the
// instance, not when controls change, not when posted routines fall due, and
// not in the rate converters at other rates than 48 kHz.
#include <gtest/gtest.h>

#include "lv2_host.h"
#include "tests/support/alloc_counter.h"

namespace spindrift::lv2::test {
namespace {

using spindrift::test::allocations_during;

class Lv2Realtime : public ::testing::TestWithParam<double> {};

TEST_P(Lv2Realtime, RunAllocatesNothing) {
    if (!spindrift::test::allocation_counter_active()) GTEST_SKIP() << "the allocator belongs to a sanitizer";
    PluginLibrary library(SPINDRIFT_LV2_BUNDLE);
    PluginInstance plugin(library, GetParam());
    plugin.activate();
    const Stereo in = test_signal(48000);
    Stereo out = in;
    // Every parameter changes, and the switches post their re-opens.
    const std::vector<ControlChange> changes = {
        {0, kOnOff, 1},     {2000, kDwell, 10}, {4000, kMode, 2},  {6000, kGain, 30},
        {8000, kWetMix, 5}, {10000, kMono, 1},  {12000, kOnOff, 0}, {16000, kTrail, 0},
        {20000, kOnOff, 1}, {30000, kTrail, 1},
    };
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
