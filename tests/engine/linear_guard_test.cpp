// wasm: the guard bytes that stand in for guard pages. A region's own bytes
// are free to write; a write into the guard just past them is found.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/engine_impl.h"

namespace {

using spindrift::detail::GuardedRegion;

TEST(LinearGuard, AWritePastTheEndIsFoundAndOneWithinIsNot) {
    for (size_t bytes : {size_t{1}, size_t{63}, size_t{64}, size_t{768}, size_t{698964}}) {
        SCOPED_TRACE(bytes);
        GuardedRegion region(bytes);
        ASSERT_EQ(region.size(), bytes);
        EXPECT_TRUE(region.intact());
        for (size_t i = 0; i < bytes; ++i) EXPECT_EQ(region.data()[i], 0) << i;
        region.data()[0] = 0x5A;
        region.data()[bytes - 1] = 0x5A;
        EXPECT_TRUE(region.intact());
        region.data()[bytes] = 0x5A;
        EXPECT_FALSE(region.intact());
    }
}

TEST(LinearGuard, AMovedRegionKeepsItsGuard) {
    GuardedRegion a(100);
    GuardedRegion b(std::move(a));
    EXPECT_TRUE(b.intact());
    b.data()[100] = 0;
    EXPECT_FALSE(b.intact());
}

}  // namespace
