// The initialiser on instance memory that held garbage: the state block and
// the delay memory end all zero, the slots that no routine writes hold their
// defaults, and the host's outputFader is in place.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/engine.h"

namespace {

using spindrift::Instance;
using spindrift::InstanceOptions;
using spindrift::Module;
using spindrift::ServiceCall;

// None of its four bytes is zero, so a byte that the initialiser failed to clear cannot pass as
// cleared.
constexpr uint32_t kGarbage = 0xA5C3E1F7;

// Bit patterns are compared instead of floats, so -0.0 does not pass for 0. For example,
// bits(1.0f) is 0x3F800000.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

struct SlotDefault {
    int slot;
    uint32_t bits;
};

// The parameter slots that neither the handlers, the switching routines, the
// Arena nor the block routines write, with their defaults.
std::vector<SlotDefault> unwritten_defaults() {
    std::vector<SlotDefault> d;
    // Lists consecutive slots: first is the lambda's own copy and moves on by one for each word.
    auto put = [&](int first, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) d.push_back({first++, w});
    };
    const uint32_t f0 = 0, f1 = bits(1.0f), coupling = 0x3ECCCCCD;
    // Each of these slots expects 0 unless the loop below says otherwise. A slot that also appears
    // in a put() is checked twice, so both values would have to agree.
    for (int s : param::untouched) d.push_back({s, 0});
    // Changes entries already in d and adds none: the two spare slots are checked for 1 only if
    // param::untouched lists them.
    for (SlotDefault& s : d) {
        // The spare biquads after inputEqB and voice7Eq start as 1, 0, 0, 0, 0.
        if (s.slot == param::inputEqSpare || s.slot == param::voice7EqSpare) s.bits = f1;
    }
    put(param::tapDelay, {0x12C00000, 0x1C200020, 0x22B00000, 0x25B00000});
    // Starts at + 5, so the slot at tapDelay + 4 is not checked here.
    put(param::tapDelay + 5, {0x38100040, 0x43800000, 0x4B300000});
    put(param::couplingSpare,
        {coupling, coupling, coupling, coupling, coupling, coupling, coupling});
    put(param::tapPanL, {f1, f0, bits(0.92f), bits(0.084f)});
    put(param::tapPanR, {f0, f1, bits(0.046f), bits(0.84f)});
    put(param::neighbourGain, {f0, f0, f0, bits(0.74f), f0, f0, f0});
    // Index 4 is left out of both lists. The rates of 0 and 1 are zero, the other five share one
    // value, and the seven depths are alike.
    for (int k = 0; k < 8; ++k) {
        if (k != 4) d.push_back({param::lfoRate(k), k < 2 ? 0u : 0x0002BB0Du});
        if (k != 4) d.push_back({param::lfoDepth + k, 0x00414E5E});
    }
    put(param::delaySmoothIn, {0x000596C1, 0x7FFA693F});
    put(param::inputEqA, {0x3F9A6704, 0xBE53381F, f0, f0, f0});
    put(param::inputEqB, {0x3F7FC2C1, 0xBFFFC2C1, 0x3F7FC2C1, 0x3FFFC2BA, 0xBF7F8590});
    put(param::outputEq1, {0x3F7F8591, 0xBFFF8591, 0x3F7F8591, 0x3FFF8574, 0xBF7F0B5B});
    put(param::outputEq2, {0x3F7B56FD, 0xBFC6FD76, 0x3F2EF465, 0x3FC6FD76, 0xBF2A4B62});
    put(param::outputEq3, {0x3F6B9ADA, 0xBEC561A1, f0, 0x3EEE2BED, f0});
    put(param::voice7Eq, {0x3F1B579A, 0xBE3BBA1C, f0, 0x3F1396ED, f0});
    put(param::dampB0, {f1, f0, f0});
    return d;
}

void fill_garbage(void* p, size_t bytes) {
    auto* b = static_cast<uint8_t*>(p);
    // Writes the low byte first, so the bytes run F7 E1 C3 A5 and then repeat.
    for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(kGarbage >> (8 * (i % 4)));
}

bool all_zero(const uint8_t* p, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

class Initialiser : public ::testing::TestWithParam<size_t> {
protected:
    // Declared in the fixture, so the module outlives the instances, which are locals of the test
    // bodies.
    Module m{SPINDRIFT_MODULE_PATH};
    InstanceOptions options() const {
        InstanceOptions o;
        o.delayMemoryBytes = GetParam();
        return o;
    }
    // Overwrites the parameters, the state and the delay memory, so a value found afterwards
    // cannot be left over from an earlier init.
    void make_garbage(Instance& inst) {
        fill_garbage(inst.params(), sizeof(FxParamBlock));
        fill_garbage(inst.state(), sizeof(FxStateBlock));
        fill_garbage(inst.delayBase(), inst.delaySize());
    }
};

TEST_P(Initialiser, ClearsStateAndDelayMemoryAndRestoresUnwrittenDefaults) {
    Instance inst(m, options());
    for (int run = 0; run < 2; ++run) {  // a second call starts over the same way
        // Must come before init() in each round. The second round would fail if the initialiser
        // did its work only on an instance's first call.
        make_garbage(inst);
        inst.init();
        EXPECT_TRUE(all_zero(reinterpret_cast<uint8_t*>(inst.state()), sizeof(FxStateBlock)));
        EXPECT_TRUE(all_zero(inst.delayBase(), inst.delaySize()));
        for (const SlotDefault& s : unwritten_defaults()) {
            EXPECT_EQ(inst.slotBits(s.slot), s.bits) << "slot " << s.slot;
        }
        EXPECT_EQ(inst.slotF(param::outputFader), 1.0f);
    }
}

TEST_P(Initialiser, BeginsWithTheDefaultsCopyAndTheTwoFills) {
    Instance inst(m, options());
    // Switched on before init(), whose first three service calls are the subject here.
    inst.recordCalls(true, false);
    inst.init();
    const std::vector<ServiceCall>& calls = inst.calls();
    // Ends the test when fewer calls were recorded, because the lines below index the first three.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "copyMem");
    EXPECT_EQ(calls[0].slot, 0);
    EXPECT_EQ(calls[0].ints, std::vector<int64_t>{768});
    EXPECT_EQ(calls[1].name, "fillMem");
    EXPECT_EQ(calls[1].ptrs.at(0), static_cast<const void*>(inst.state()));
    // The value to fill with, then the number of bytes: 760 for the state, and the size under test
    // for the delay memory.
    EXPECT_EQ(calls[1].ints, (std::vector<int64_t>{0, 760}));
    EXPECT_EQ(calls[2].name, "fillMem");
    EXPECT_EQ(calls[2].ptrs.at(0), static_cast<const void*>(inst.delayBase()));
    EXPECT_EQ(calls[2].ints, (std::vector<int64_t>{0, static_cast<int64_t>(GetParam())}));
}

// The minimum, one word more, and a roomy delay memory.
INSTANTIATE_TEST_SUITE_P(DelaySizes, Initialiser,
                         ::testing::Values(size_t{698964}, size_t{698968}, size_t{1} << 20));

}  // namespace
