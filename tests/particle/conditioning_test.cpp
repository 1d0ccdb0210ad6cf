// Input conditioning: the block's mono sum through sections A and B, seen in
// condInput with inputGain 1 (the network scales condInput in place).
#include <gtest/gtest.h>

#include "conditioning_model.h"
#include "particle_rig.h"

namespace {

using namespace particle_test;

class Conditioning : public ::testing::Test {
protected:
    // inputGain stays out of the glides and scales condInput by exactly 1.
    void process(Block& b) {
        rig.setF(param::inputGain, 1.0f);
        rig.process(b);
    }
    uint32_t cond_bits(int j) { return bits(rig.state()[state::condInput + j].f); }

    Rig rig;
};

TEST_F(Conditioning, ImpulseAfterInitialisation) {
    Block b{};
    b[0] = 1.0f;
    b[kFrames] = 1.0f;
    process(b);
    const std::pair<int, uint32_t> expected[] = {
        {0, 0x3F9A4213}, {1, 0xBE55545E}, {2, 0xBAF49C18}, {3, 0xBAF46345}, {63, 0xBAE7184E}};
    for (auto [j, want] : expected) EXPECT_EQ(cond_bits(j), want) << "frame " << j;
}

TEST_F(Conditioning, NetworkLeavesTheScaledInputInCondInput) {
    Block b{};
    b[0] = 1.0f;
    b[kFrames] = 1.0f;
    rig.setF(param::inputGain, 0.5f);
    rig.process(b);
    EXPECT_EQ(cond_bits(0), bits(from_bits(0x3F9A4213) * 0.5f));
    EXPECT_EQ(cond_bits(63), bits(from_bits(0xBAE7184E) * 0.5f));
}

TEST_F(Conditioning, MatchesTheModelOverNoiseAndAntiphase) {
    ConditioningModel model;
    Noise noise(7);
    for (int blockIndex = 0; blockIndex < 6; ++blockIndex) {
        Block b = noise.block(0.8f);
        if (blockIndex >= 4) {  // left = -right: x = 0, only the histories decay
            for (int i = 0; i < kFrames; ++i) b[kFrames + i] = -b[i];
        }
        Block in = b;
        process(b);
        for (int j = 0; j < kFrames; ++j) {
            const float want = model.step(in[j], in[kFrames + j]);
            ASSERT_EQ(cond_bits(j), bits(want)) << "block " << blockIndex << " frame " << j;
        }
        const float hist[] = {model.x1A, model.x2A, model.y1A, model.y2A,
                              model.x1B, model.x2B, model.y1B, model.y2B};
        for (int s = 0; s < 8; ++s) {
            ASSERT_EQ(bits(rig.state()[state::inputEqHistA + s].f), bits(hist[s]))
                << "history slot " << s << " after block " << blockIndex;
        }
    }
    EXPECT_NE(cond_bits(kFrames - 1), 0u);  // the antiphase blocks still ring
}

}  // namespace
