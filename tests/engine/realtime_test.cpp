// After construction, driving an instance allocates nothing while call
// recording is off: this program counts every allocation, operator new and
// the malloc family alike, in the engine and in the module.
#include <gtest/gtest.h>

#include <array>

#include "engine/engine.h"
#include "tests/support/alloc_counter.h"

namespace {

using spindrift::Instance;
using spindrift::Module;

constexpr std::array<int32_t, 8> kStartValues = {1, 0, 0, 75, 100, 60, 0, 1};

// What a player's host does between and during blocks.
void drive(Instance& inst) {
    // A fixed array on the stack, so that the drive itself adds nothing to the count.
    std::array<float, 128> block{};
    inst.start(kStartValues);
    for (int b = 0; b < 700; ++b) {  // past both re-open delays
        // The block is processed in place and never cleared, so each round feeds the last output
        // back in with one sample overwritten.
        block[b % 128] = 0.25f;
        inst.process(block.data());
        if (b == 100) inst.setParam(fxparam::kOnOff, 0);
        // Switching on after block 110 (frame 7104) puts a 780 ms opening at frame 44544, the
        // start of block 696, just inside the 700 blocks. A shorter loop would miss it.
        if (b == 110) inst.setParam(fxparam::kOnOff, 1);
        if (b == 200) inst.setParam(fxparam::kDwell, 30);
        if (b == 300) inst.mute();
        if (b == 310) inst.setParam(fxparam::kMode, 2);
    }
    // More posts than the queue holds.
    inst.call([](FxInstance* i, FxHost* h) {
        // The queue holds 64, so at least six of these take the path that runs a post at once.
        for (int n = 0; n < 70; ++n)
            h->postDelayed(
                +[](FxInstance*, FxHost*) {}, 1, i->instanceId);
    });
    inst.process(block.data());
}

size_t allocations_while(Instance& inst) {
    // Only the drive is counted; the caller has built the module and instance beforehand, where
    // allocating is allowed.
    return spindrift::test::allocations_during([&] { drive(inst); });
}

class RealTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a working counter the zero counts would prove nothing, so the tests are skipped
        // instead of passing.
        if (!spindrift::test::allocation_counter_active())
            GTEST_SKIP() << "the allocator belongs to a sanitizer";
    }
};

TEST_F(RealTime, DrivingTheRealModuleAllocatesNothing) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    EXPECT_EQ(allocations_while(inst), 0u);
}

TEST_F(RealTime, DrivingTheProbeThroughEveryServiceAllocatesNothing) {
    Module m(PROBE_PATH);
    Instance inst(m);
    auto& hook = *static_cast<FxRoutine*>(m.symbol("probe_process_hook"));
    hook = [](FxInstance* i, FxHost* h) {
        FxSlot* s = i->paramBlock->slot;
        h->rampTo(&s[param::monoBlend].f, 0, 1.0f, 768.0f);
        h->rampRate(&s[param::gainTrim].f, 0, 1.0f, 0.01f);
        for (int n = 0; n < 64; ++n) h->rampTick(n);
        // 10 ms is 480 frames, so each post runs eight blocks later and the queue stays far from
        // full.
        h->postDelayedHost(
            +[](FxInstance*, FxHost*) {}, 10, i->instanceId, h);
        h->getParam(i->instanceId, 3);
        h->hostBusy();
        h->instanceBusy(i->instanceId);
        h->notifyOff(i, h);
        h->mapCurve(101, 5, 50, 1.0f, 0.0f);
        h->power(10.0f, -0.5f);
        h->fillMem(&s[param::tapGain], 0, 4);
    };
    EXPECT_EQ(allocations_while(inst), 0u);
    // Cleared by hand, since this test loads the module without the Probe helper that would do it.
    hook = nullptr;
}

TEST_F(RealTime, RestoringASavedStateAllocatesNothing) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    inst.start(kStartValues);
    // Saving stays outside the count; only driving and restoring must not allocate. Three rounds
    // show that one save can be restored repeatedly.
    inst.saveState();
    const size_t allocations = spindrift::test::allocations_during([&] {
        for (int n = 0; n < 3; ++n) {
            drive(inst);
            inst.restoreState();
        }
    });
    EXPECT_EQ(allocations, 0u);
}

// The control for the zero counts above: a counter that missed allocations would fail here.
TEST_F(RealTime, RecordingDoesAllocateSoTheCountSeesAllocations) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    inst.recordCalls(true);
    EXPECT_GT(allocations_while(inst), 0u);
}

}  // namespace
