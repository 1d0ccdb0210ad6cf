// Every record of the instance ends at a guard page: one byte past faults.
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>

#include "engine/engine.h"

namespace {

using spindrift::Instance;
using spindrift::InstanceOptions;
using spindrift::Module;

// The fault is caught in-process: under qemu-aarch64 a fault in a forked
// child never reaches the child.
sigjmp_buf g_faulted;

void leave_fault(int signal) { siglongjmp(g_faulted, signal); }

// Runs `touch`; returns the signal it raised, or 0.
template <class Touch>
int signal_of(Touch touch) {
    struct sigaction catcher = {}, previous = {};
    catcher.sa_handler = leave_fault;
    sigaction(SIGSEGV, &catcher, &previous);
    const int raised = sigsetjmp(g_faulted, 1);
    if (raised == 0) touch();
    sigaction(SIGSEGV, &previous, nullptr);
    return raised;
}

struct Region {
    const char* name;
    volatile uint8_t* begin;
    size_t bytes;
};

TEST(GuardPages, TheByteAfterEachRecordFaultsItsLastByteDoesNot) {
    Module m(SPINDRIFT_MODULE_PATH);
    InstanceOptions o;
    o.delayMemoryBytes = 698964 + 4;
    Instance inst(m, o);
    const Region regions[] = {
        {"delay memory", inst.delayBase(), inst.delaySize()},
        {"parameter block", reinterpret_cast<uint8_t*>(inst.params()), 768},
        {"state block", reinterpret_cast<uint8_t*>(inst.state()), 760},
        {"instance record", reinterpret_cast<uint8_t*>(inst.record()), sizeof(FxInstance)},
        {"delay descriptor", reinterpret_cast<uint8_t*>(inst.record()->delayMemory),
         sizeof(FxDelayMemory)},
        {"audio buffer", reinterpret_cast<uint8_t*>(inst.audioBuffer()), 128 * sizeof(float)},
    };
    for (const Region& r : regions) {
        EXPECT_EQ(signal_of([&] { r.begin[r.bytes - 1] = 1; }), 0) << r.name;
        EXPECT_EQ(signal_of([&] { r.begin[r.bytes] = 1; }), SIGSEGV) << r.name;
    }
}

TEST(GuardPages, TheParameterBlockIsEightByteAligned) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inst.params()) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inst.record()) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inst.delayBase()) % 4, 0u);
}

}  // namespace
