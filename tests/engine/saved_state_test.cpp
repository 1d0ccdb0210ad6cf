// saveState() and restoreState() on the real module: after a restore the
// instance gives, bit for bit, what it gave after the save, whether the save
// found it at rest or in the middle of a switch (glides moving, re-opens
// posted), and whatever ran in between.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/engine.h"

namespace {

using spindrift::Instance;
using spindrift::Module;

constexpr std::array<int32_t, 8> kOn = {1, 0, 0, 75, 100, 60, 0, 1};

// Blocks of a decaying noise burst, different on the two channels.
std::vector<float> noise_blocks(int blocks, uint32_t seed) {
    std::vector<float> s(static_cast<size_t>(blocks) * kBlockSamples);
    for (size_t n = 0; n < s.size(); ++n) {
        seed = seed * 1664525u + 1013904223u;
        s[n] = static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-32f / (1.0f + 0.01f * n / 128);
    }
    return s;
}

// The output bits of `blocks` processed in order, with On/Off switched off
// and on again on the way so that glides and posts are under way.
std::vector<uint32_t> run(Instance& inst, std::vector<float> blocks) {
    const size_t count = blocks.size() / kBlockSamples;
    for (size_t b = 0; b < count; ++b) {
        if (b == 20) inst.setParam(fxparam::kOnOff, 0);
        if (b == 30) inst.setParam(fxparam::kOnOff, 1);
        inst.process(blocks.data() + b * kBlockSamples);
    }
    std::vector<uint32_t> bits(blocks.size());
    std::memcpy(bits.data(), blocks.data(), blocks.size() * sizeof(float));
    return bits;
}

TEST(SavedState, RestoringGivesTheSameBitsAsAfterTheSave) {
    Module m(SPINDRIFT_MODULE_PATH);
    const struct {
        const char* name;
        bool settled;  // saved at rest, or just after a switch-on
    } cases[] = {{"at rest", true}, {"mid-switch", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance inst(m);
        if (c.settled) {
            ASSERT_TRUE(inst.startSettled(kOn));
        } else {
            inst.start(kOn);
            ASSERT_TRUE(inst.switching());
        }
        inst.saveState();
        const uint64_t savedFrames = inst.framesProcessed();
        const std::vector<uint32_t> first = run(inst, noise_blocks(900, 7));
        // Something else in between: other input, other values.
        inst.setParam(fxparam::kDwell, 10);
        inst.setParam(fxparam::kMode, 2);
        run(inst, noise_blocks(50, 99));
        ASSERT_TRUE(inst.restoreState());
        EXPECT_EQ(inst.framesProcessed(), savedFrames);
        EXPECT_EQ(inst.param(fxparam::kDwell), kOn[fxparam::kDwell]);
        EXPECT_EQ(inst.switching(), !c.settled);
        EXPECT_EQ(run(inst, noise_blocks(900, 7)), first);
    }
}

TEST(SavedState, NothingToRestoreBeforeASave) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    EXPECT_FALSE(inst.restoreState());
}

}  // namespace
