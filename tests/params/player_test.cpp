// The effect as a player hears it, driven through our host engine: switching
// over time (the posted re-open) and the rendered output of On, Trail and Off.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine.h"
#include "fx_package.h"
#include "slot_map.h"

namespace params_test {
namespace {

using spindrift::Instance;
using spindrift::kBlockFrames;
using spindrift::Module;

Module& module() {
    static Module m(SPINDRIFT_MODULE_PATH);
    return m;
}

// 510 ms at 48 kHz: the delay of the taps' re-open.
constexpr int kReopenFrames = 24480;
constexpr int kBlocksPerSecond = 750;

// A short noise burst on both channels, then silence.
struct Burst {
    int firstBlock, blocks;
    float sample(int block, int frame, int channel) const {
        if (block < firstBlock || block >= firstBlock + blocks) return 0.0f;
        uint32_t x = static_cast<uint32_t>(block * 128 + channel * 64 + frame) * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;  // -1 .. 1
    }
};

// One instance of the effect with its rendered output so far.
class Player {
public:
    explicit Player(int32_t dwell = 75) : inst_(module()) {
        inst_.setParamQuietly(fxparam::kDwell, dwell);
        inst_.init();
    }
    Instance& instance() { return inst_; }

    // Renders blocks [block_, block_ + count) with the bursts as input.
    void render(int count, const std::vector<Burst>& input = {}) {
        for (int b = 0; b < count; ++b, ++block_) {
            float buffer[128];
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < kBlockFrames; ++j) {
                    float v = 0.0f;
                    for (const Burst& burst : input) v += burst.sample(block_, j, c);
                    buffer[c * 64 + j] = v;
                }
            inst_.process(buffer);
            out_.insert(out_.end(), buffer, buffer + 128);
        }
    }
    int block() const { return block_; }
    // Planar stereo, block after block: left then right of each block.
    const std::vector<float>& output() const { return out_; }

    // Mean square of the output over blocks [from, to).
    double energy(int from, int to) const {
        double sum = 0;
        for (size_t i = size_t(from) * 128; i < size_t(to) * 128; ++i)
            sum += double(out_[i]) * out_[i];
        return sum / (double(to - from) * 128);
    }

private:
    Instance inst_;
    std::vector<float> out_;
    int block_ = 0;
};

// Switched on, with every posted routine (re-open, the Arena's opening) done.
void switch_on_and_settle(Player& p) {
    p.instance().setParam(fxparam::kOnOff, 1);
    p.render(kBlocksPerSecond);  // 1 s, past 510 and 780 ms
    ASSERT_EQ(p.instance().pendingPosts(), 0u);
}

// ---- Switching over time -------------------------------------------------

TEST(SwitchingOverTime, OffToOnOpensTheGatesAtOnceAndTheTapsAfterTheDelay) {
    Player p;
    switch_on_and_settle(p);
    // Trail set quietly: a change while on would post another re-open.
    p.instance().setParamQuietly(fxparam::kTrail, 0);
    p.instance().setParam(fxparam::kOnOff, 0);  // Off: muted
    p.render(kBlocksPerSecond);
    ASSERT_EQ(p.instance().slotF(param::tapGain), 0.0f);

    p.instance().setParam(fxparam::kOnOff, 1);
    Instance& inst = p.instance();
    EXPECT_TRUE(inst.gliding(120));
    EXPECT_EQ(inst.glideTarget(param::inputGain), 1.0f) << "inputGain";
    EXPECT_TRUE(inst.gliding(0));
    EXPECT_EQ(inst.glideTarget(param::effectFade), 1.0f) << "effectFade";
    // The Arena's own re-opening 780 ms later would glide the Arena's loop
    // gains as well; the taps and the coupling wait for the 510 ms re-open.
    const int before = kReopenFrames / kBlockFrames - 1;  // last block wholly before it
    p.render(before);
    EXPECT_EQ(inst.slotF(param::tapGain), 0.0f) << "tapGain still closed";
    EXPECT_EQ(inst.slotF(param::dwellCoupling), 0.0f) << "dwellCoupling still 0";
    p.render(3);
    EXPECT_GT(inst.slotF(param::tapGain), 0.0f) << "tapGain opening";
    EXPECT_EQ(inst.glideTarget(param::tapGain), 1.0f);
    EXPECT_GT(inst.slotF(param::dwellCoupling), 0.0f) << "dwellCoupling returning";
    EXPECT_EQ(inst.glideTarget(param::dwellCoupling), 0.7f) << "the coupling of Dwell 75";
}

TEST(SwitchingOverTime, TheHostsMuteAloneLeavesTheGates) {
    Player p;
    switch_on_and_settle(p);
    const uint32_t fade = p.instance().slotBits(param::effectFade);
    const uint32_t input = p.instance().slotBits(param::inputGain);
    p.instance().mute();
    p.render(kBlocksPerSecond);
    EXPECT_EQ(p.instance().slotBits(param::effectFade), fade);
    EXPECT_EQ(p.instance().slotBits(param::inputGain), input);
    EXPECT_EQ(p.instance().slotF(param::tapGain), 0.0f) << "taps closed and staying closed";
    EXPECT_EQ(p.instance().slotF(param::dwellCoupling), 0.0f);
    // A Dwell change brings back the coupling, not the taps.
    p.instance().setParam(fxparam::kDwell, 50);
    p.render(kBlocksPerSecond);
    EXPECT_EQ(p.instance().slotF(param::tapGain), 0.0f);
    EXPECT_EQ(p.instance().slotBits(param::dwellCoupling), 0x3F19999Au);
}

// ---- What a player hears -------------------------------------------------

constexpr int kBurstBlocks = 8;

// Two players switched on, settled and played the same burst for `blocks`
// blocks from its start; they differ from there on only as a test makes them.
Burst same_burst(Player& a, Player& b, int blocks) {
    switch_on_and_settle(a);
    switch_on_and_settle(b);
    const Burst burst{a.block(), kBurstBlocks};
    a.render(blocks, {burst});
    b.render(blocks, {burst});
    return burst;
}

TEST(PlayerHears, SwitchedOnItSounds) {
    Player on, off;
    switch_on_and_settle(on);
    off.render(kBlocksPerSecond);
    const Burst burst{on.block(), kBurstBlocks};
    on.render(kBlocksPerSecond, {burst});
    off.render(kBlocksPerSecond, {burst});
    const int tailFrom = burst.firstBlock + kBurstBlocks + 75;  // 100 ms after the burst
    EXPECT_GT(on.energy(tailFrom, tailFrom + 150), 1e-6) << "a reverb tail";
    EXPECT_EQ(off.energy(tailFrom, tailFrom + 150), 0.0) << "not switched on: dry only";
}

TEST(PlayerHears, TheTailDecaysFasterAtLowDwell) {
    Player shortTail(0), longTail(100);
    const Burst burst = same_burst(shortTail, longTail, 3 * kBlocksPerSecond);
    const int end = burst.firstBlock + kBurstBlocks;
    // How the tail's energy changes from 0.25..0.5 s to 2.0..2.25 s after the
    // burst: it falls at Dwell 0; at Dwell 100 it is still building up.
    auto fall = [&](const Player& p) {
        return p.energy(end + 1500, end + 1687) / p.energy(end + 187, end + 375);
    };
    EXPECT_LT(fall(shortTail), 0.5);
    EXPECT_LT(fall(shortTail) * 4, fall(longTail));
}

TEST(PlayerHears, TrailRingsOutWithoutTakingNewInput) {
    // Two players, the same up to the switch to Trail; afterwards only one
    // of them gets a second burst.
    Player quiet, played;
    same_burst(quiet, played, kBurstBlocks + 25);
    for (Player* p : {&quiet, &played}) p->instance().setParam(fxparam::kOnOff, 0);  // Trail on
    EXPECT_EQ(quiet.instance().notifyOffCount(), 0u);

    // The second burst comes after inputGain's 768-frame glide has closed.
    const Burst second{quiet.block() + 15, kBurstBlocks};
    quiet.render(kBlocksPerSecond);
    played.render(kBlocksPerSecond, {second});

    const int after = second.firstBlock + kBurstBlocks;
    EXPECT_GT(quiet.energy(after, after + 150), 1e-6) << "the tail rings out";
    const std::vector<float> a(quiet.output().begin() + after * 128, quiet.output().end());
    const std::vector<float> b(played.output().begin() + after * 128, played.output().end());
    EXPECT_EQ(a, b) << "the second burst left no trace in the tail";
}

TEST(PlayerHears, SwitchedOffItStopsAtOnce) {
    Player kept, stopped;
    // Switched off while the tail is well audible.
    same_burst(kept, stopped, kBurstBlocks + 150);
    stopped.instance().setParamQuietly(fxparam::kTrail, 0);
    stopped.instance().setParam(fxparam::kOnOff, 0);
    EXPECT_EQ(stopped.instance().notifyOffCount(), 1u);
    const int switched = stopped.block();
    kept.render(kBlocksPerSecond);
    stopped.render(kBlocksPerSecond);
    // effectFade glides shut over 768 frames (12 blocks); from then on silence,
    // while the effect left on still rings.
    EXPECT_GT(kept.energy(switched + 13, switched + 150), 1e-6);
    EXPECT_EQ(stopped.energy(switched + 13, stopped.block()), 0.0);
    EXPECT_LT(stopped.energy(switched + 6, switched + 12),
              kept.energy(switched + 6, switched + 12));
}

}  // namespace
}  // namespace params_test
