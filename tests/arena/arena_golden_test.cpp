// The Arena's output bits are the same in the native and the AArch64 build:
// both reproduce one committed hash of a long open, recirculating run.
#include <gtest/gtest.h>

#include <cstdio>

#include "arena_rig.h"
#include "tests/support/fnv1a.h"

namespace arena_test {
namespace {

// Hash of the output's bit patterns, then of the region's. Produced by
// running this test in the native build (x86_64) and printing the hash; the
// AArch64 build under qemu reproduces it.
constexpr uint64_t kGolden = 0xFEA03F2149D53990ull;

TEST(ArenaGolden, LongRunHashIsTheSameInBothBuilds) {
    ArenaRig rig(kDelayMemoryMinBytes + 4 * 777);
    rig.open_directly(0.8f, 1.1f);
    rig.p(param::arenaEarly).f = 0.25f;
    rig.p(param::arenaXfade).f = 0.9f;

    Signal signal(7);
    Fnv1a hash;
    float block[128];
    for (int b = 0; b < 4000; ++b) {
        signal.block(block);
        rig.run(block);
        for (float v : block) hash.add(bits(v));
    }
    for (int32_t j = 0; j < rig.regionBytes() / 4; ++j) hash.add(bits(rig.regionFloats()[j]));
    std::printf("arena output hash 0x%016llX\n", static_cast<unsigned long long>(hash.value()));
    EXPECT_EQ(hash.value(), kGolden);
}

}  // namespace
}  // namespace arena_test
