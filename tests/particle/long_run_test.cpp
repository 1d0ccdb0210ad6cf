// Two minutes of audio through the whole module must give the same bits on
// the native and the AArch64 build: both compare against one golden hash.
//
// The hash covers the Arena and the parameter handlers too, so a deliberate
// change of the module's sound changes it. Regenerate it then with
//   <build>/tests/particle/particle_long_run_golden
// (either build; both must print the same value) and paste it below.
#include <gtest/gtest.h>

#include <cstdio>

#include "long_run.h"

namespace {

constexpr uint64_t kGoldenHash = 0xBC8FBC90B9C8740Bull;

TEST(LongRun, EveryModeRendersTheGoldenBits) {
    const particle_test::LongRunResult r = particle_test::render_long_run(SPINDRIFT_MODULE_PATH);
    EXPECT_TRUE(r.finite);
    char got[32];
    std::snprintf(got, sizeof got, "0x%016llX", static_cast<unsigned long long>(r.hash));
    EXPECT_EQ(r.hash, kGoldenHash) << "rendered " << got;
}

}  // namespace
