// A short soak per seed: every block passes the soak's checks, the same seed
// gives the same hash twice, and each seed's hash is the one recorded here,
// which the native and the AArch64 build both reproduce. (Recorded from the
// module as it stood when the soak was added; a failing run prints its hash.)
#include <gtest/gtest.h>

#include <cstdio>

#include "soak.h"

namespace {

struct SoakCase {
    uint32_t seed;
    int64_t blocks;
    uint64_t golden;
};

void PrintTo(const SoakCase& c, std::ostream* os) { *os << "seed " << c.seed; }

const SoakCase kCases[] = {
    {1, 2500, 0xCBDCA9DB3EB6276Dull},
    {2, 2500, 0x65A9C763AE2F73C3ull},
    {3, 2500, 0x632572554FEBF1A4ull},
    {4, 2500, 0x7A9D96F248DEA838ull},
};

class ShortSoak : public testing::TestWithParam<SoakCase> {};

TEST_P(ShortSoak, EveryBlockPassesAndTheHashRepeats) {
    const SoakCase& c = GetParam();
    spindrift_test::report_faults();
    const spindrift_test::SoakResult a =
        spindrift_test::run_soak(SPINDRIFT_MODULE_PATH, c.seed, c.blocks);
    ASSERT_EQ(a.failure, "");
    EXPECT_EQ(a.blocks, c.blocks);
    const spindrift_test::SoakResult b =
        spindrift_test::run_soak(SPINDRIFT_MODULE_PATH, c.seed, c.blocks);
    EXPECT_EQ(a.hash, b.hash) << "the same seed rendered different bits";
    char got[32];
    std::snprintf(got, sizeof got, "0x%016llX", static_cast<unsigned long long>(a.hash));
    EXPECT_EQ(a.hash, c.golden) << "seed " << c.seed << " rendered " << got;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ShortSoak, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SoakCase>& info) {
                             return "seed" + std::to_string(info.param.seed);
                         });

}  // namespace
