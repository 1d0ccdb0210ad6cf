// End to end through the parameter handlers and switching: the block's
// output is the dry input (times the host's fader) while the effect is off,
// and carries the reverb while it is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "particle_rig.h"

namespace {

using namespace particle_test;

// Frames of the switching glides (768) in whole blocks, and a margin.
constexpr int kGlideBlocks = 768 / kFrames + 1;
// The taps' re-opening (510 ms) and the Arena's (780 ms), in blocks, with a margin.
constexpr int kReopenBlocks = 780 * 48 / kFrames + 20;

struct Outcome {
    bool allDry = true;  // every sample equals fader x input
    bool anyDiffers = false;
};

Outcome run(Rig& rig, Noise& noise, int blocks, float fader) {
    Outcome o;
    for (int b = 0; b < blocks; ++b) {
        Block block = noise.block();
        const Block dry = block;
        rig.process(block);
        for (int s = 0; s < kSamples; ++s) {
            const bool same = block[s] == fader * dry[s];
            o.allDry &= same;
            o.anyDiffers |= !same;
        }
    }
    return o;
}

TEST(Switching, OffIsDryOnIsWetAndOffAgainIsDry) {
    Rig rig;
    Noise noise(17);
    rig.instance().setOutputFader(0.75f);
    EXPECT_TRUE(run(rig, noise, 50, 0.75f).allDry) << "after initialisation";

    rig.instance().setParam(fxparam::kOnOff, 1);
    run(rig, noise, kReopenBlocks, 0.75f);
    EXPECT_TRUE(run(rig, noise, 50, 0.75f).anyDiffers) << "switched on";

    rig.instance().setParam(fxparam::kTrail, 0);
    rig.instance().setParam(fxparam::kOnOff, 0);
    run(rig, noise, kGlideBlocks, 0.75f);
    EXPECT_TRUE(run(rig, noise, 50, 0.75f).allDry) << "switched off";
}

TEST(Switching, TrailKeepsTheTailAudibleOverSilence) {
    Rig rig;
    Noise noise(23);
    rig.instance().setParam(fxparam::kOnOff, 1);
    run(rig, noise, kReopenBlocks, 1.0f);

    rig.instance().setParam(fxparam::kOnOff, 0);  // Trail is on by default
    float peak = 0.0f;
    for (int b = 0; b < 200; ++b) {
        Block block = rig.process_silence();
        for (float v : block) peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 1e-4f) << "the tail rings on after the input stops";
}

TEST(Switching, FaderZeroSilencesEverything) {
    Rig rig;
    Noise noise(29);
    rig.instance().setOutputFader(0.0f);
    rig.instance().setParam(fxparam::kOnOff, 1);
    for (int b = 0; b < kReopenBlocks; ++b) {
        Block block = noise.block();
        rig.process(block);
        for (float v : block) ASSERT_EQ(v, 0.0f) << "block " << b;
    }
}

}  // namespace
