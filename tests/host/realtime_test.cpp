// After construction, driving an instance allocates nothing while call
// recording is off: this program counts every operator new.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "host/engine.h"

namespace {
// Counts calls and is never lowered by a delete, so a block that is allocated and freed again
// still shows up.
std::atomic<long> g_allocations{0};
}

// Replaces the global allocator for the program. The default array and nothrow forms forward to
// this one, so they count too. malloc(0) may return null, which would look like exhausted memory,
// hence the one byte.
void* operator new(size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using spindrift::Instance;
using spindrift::Module;

constexpr std::array<int32_t, 8> kStartValues = {1, 0, 0, 75, 100, 60, 0, 1};

// What a player's host does between and during blocks.
void drive(Instance& inst) {
    std::array<float, 128> block{};
    inst.start(kStartValues);
    for (int b = 0; b < 700; ++b) {  // past both re-open delays
        // The block is not cleared between calls, so process() gets back what it left there plus
        // one fresh sample, whose place moves on: call 130 sets index 2.
        block[b % 128] = 0.25f;
        inst.process(block.data());
        if (b == 100) inst.setParam(fxparam::kOnOff, 0);
        if (b == 110) inst.setParam(fxparam::kOnOff, 1);
        if (b == 200) inst.setParam(fxparam::kDwell, 30);
        if (b == 300) inst.mute();
        if (b == 310) inst.setParam(fxparam::kMode, 2);
    }
    // More posts than the queue holds.
    inst.call([](FxInstance* i, FxHost* h) {
        for (int n = 0; n < 70; ++n) h->postDelayed(+[](FxInstance*, FxHost*) {}, 1, i->instanceId);
    });
    inst.process(block.data());
}

// The result is a difference, so what building the Module and Instance allocated beforehand does
// not count.
long allocations_while(Instance& inst) {
    const long before = g_allocations.load();
    drive(inst);
    return g_allocations.load() - before;
}

TEST(RealTime, DrivingTheRealModuleAllocatesNothing) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    EXPECT_EQ(allocations_while(inst), 0);
}

TEST(RealTime, DrivingTheProbeThroughEveryServiceAllocatesNothing) {
    Module m(PROBE_PATH);
    Instance inst(m);
    // The symbol is the address of a function pointer inside the probe, so assigning through the
    // reference installs the routine. The lambda captures nothing and converts to a plain pointer.
    auto& hook = *static_cast<FxRoutine*>(m.symbol("probe_process_hook"));
    hook = [](FxInstance* i, FxHost* h) {
        FxSlot* s = i->paramBlock->slot;
        h->rampTo(&s[param::monoBlend].f, 0, 1.0f, 768.0f);
        h->rampRate(&s[param::gainTrim].f, 0, 1.0f, 0.01f);
        for (int n = 0; n < 64; ++n) h->rampTick(n);
        h->postDelayedHost(+[](FxInstance*, FxHost*) {}, 10, i->instanceId, h);
        h->getParam(i->instanceId, 3);
        h->hostBusy();
        h->instanceBusy(i->instanceId);
        h->notifyOff(i, h);
        h->mapCurve(101, 5, 50, 1.0f, 0.0f);
        h->power(10.0f, -0.5f);
        h->fillMem(&s[param::tapGain], 0, 4);
    };
    EXPECT_EQ(allocations_while(inst), 0);
    // The hook belongs to the probe library, not to inst, so it is cleared while the module is
    // still loaded.
    hook = nullptr;
}

TEST(RealTime, RecordingDoesAllocateSoTheCountSeesAllocations) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    inst.recordCalls(true);
    EXPECT_GT(allocations_while(inst), 0);
}

}  // namespace
