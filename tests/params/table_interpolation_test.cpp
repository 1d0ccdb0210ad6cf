// TBL_TO_VAL and TBL_TO_VAL_int, through the module's exported symbols.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>

#include "tests/params/recording_host.h"

namespace params_test {
namespace {

using TblToVal = float (*)(int32_t, int32_t, const float*, int32_t);
using TblToValInt = int32_t (*)(int32_t, int32_t, const int32_t*, int32_t);

// The expected result is kept as a bit pattern, so a difference in the last place fails.
struct FloatCase {
    int32_t index;
    uint32_t bits;
};

// The symbol names the table's own storage, so its address is used directly as the array. With 101
// steps the index runs from 0 to 100 and is spread over count - 1 intervals: for 9 entries each
// spans 12.5, so 25 lands exactly on entry 2, which is 0.5.
uint32_t interpolate_bits(const char* table, int32_t count, int32_t index) {
    const auto* t = module_fn<const float*>(table);
    return std::bit_cast<uint32_t>(module_fn<TblToVal>("TBL_TO_VAL")(101, index, t, count));
}

TEST(DwellTables, CouplingGainAcrossTheDwellRange) {
    const FloatCase cases[] = {
        {0, 0x3ECCCCCD},  {1, 0x3ECED917},  {10, 0x3EE147AE}, {25, 0x3F000000},
        {50, 0x3F19999A}, {75, 0x3F333333}, {90, 0x3F428F5C}, {100, 0x3F4CCCCD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interpolate_bits("Fx_REV_PerticleR_Dwell_fb_tbl", 9, c.index), c.bits)
            << "Dwell " << c.index;
}

// Eleven entries put one at every tenth setting. The result for 33 is one float step above 6600,
// so even a small change in the order of rounding shows.
TEST(DwellTables, ArenaDecayTimeAcrossTheDwellRange) {
    // clang-format off
    const FloatCase cases[] = {
        {0, 0x451C4000},  {1, 0x451C4000},  {10, 0x451C4000}, {25, 0x459C4000},
        {33, 0x45CE4001}, {50, 0x461C4000}, {75, 0x4708B800}, {99, 0x47B98BFE},
        {100, 0x47C35000},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(interpolate_bits("g_Fx_REV_PerticleR_Dwell_tbl", 11, c.index), c.bits)
            << "Dwell " << c.index;
}

// With a single step, index 0 is also the top index. The last entry must win, and the test for it
// must come before the division by steps - 1, which is zero here.
TEST(TableInterpolation, TopIndexIsTestedBeforeIndexZero) {
    const float table[] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(module_fn<TblToVal>("TBL_TO_VAL")(1, 0, table, 3), 3.0f);
    const int32_t ints[] = {10, 20, 30};
    EXPECT_EQ(module_fn<TblToValInt>("TBL_TO_VAL_int")(1, 0, ints, 3), 30);
}

TEST(TableInterpolation, FractionIsAppliedWithOneRounding) {
    // Index 4 of 7 on {0.1, 0.7}: 0.1 + (2/3) * 0.6 is 0.5 with one rounding,
    // 0x3EFFFFFF if the product were rounded on its own.
    const float table[] = {0.1f, 0.7f};
    const float v = module_fn<TblToVal>("TBL_TO_VAL")(7, 4, table, 2);
    EXPECT_EQ(std::bit_cast<uint32_t>(v), 0x3F000000u);
}

struct IntCase {
    const char* what;
    // Room for three entries; where count is 2, the third is padding that must not affect the
    // result.
    int32_t table[3];
    int32_t count;
    int32_t steps;
    int32_t index;
    int32_t expected;
};

// With 5 steps over 3 entries, index 3 lies halfway from 1000 to 400: 1000 - 600 / 2 = 700. A half
// step of -3 gives -1, not -2. In the wrapping cases the arithmetic is modulo 2^32: INT32_MIN -
// 0x7FFFFFF0 becomes 16, and half of it added gives 0x7FFFFFF8.
TEST(TableInterpolation, IntegerTableWithAFallingStep) {
    const IntCase cases[] = {
        {"first entry", {0, 1000, 400}, 3, 5, 0, 0},
        {"rising half step", {0, 1000, 400}, 3, 5, 1, 500},
        {"on the middle entry", {0, 1000, 400}, 3, 5, 2, 1000},
        {"falling half step", {0, 1000, 400}, 3, 5, 3, 700},
        {"last entry", {0, 1000, 400}, 3, 5, 4, 400},
        {"falling product truncated toward zero", {0, -3, 0}, 2, 3, 1, -1},
        {"rising product truncated toward zero", {0, 3, 0}, 2, 3, 1, 1},
        {"difference wraps", {0x7FFFFFF0, INT32_MIN, 0}, 2, 3, 1, 0x7FFFFFF8},
        {"sum wraps", {INT32_MAX, INT32_MIN + 1, 0}, 2, 3, 1, INT32_MIN},
    };
    const auto tblToValInt = module_fn<TblToValInt>("TBL_TO_VAL_int");
    for (const auto& c : cases)
        EXPECT_EQ(tblToValInt(c.steps, c.index, c.table, c.count), c.expected) << c.what;
}

}  // namespace
}  // namespace params_test
