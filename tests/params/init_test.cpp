// The initialiser's handler step, through a recording host: the handlers run
// after the memory is cleared and before the Arena is set up, in the order
// Mode, Gain, Dwell, WetMix, Mono, Level.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "fx_package.h"
#include "slot_map.h"
#include "tests/params/recording_host.h"

namespace params_test {
namespace {

using namespace expect;
using fxparam::kDwell, fxparam::kGain, fxparam::kMode, fxparam::kMono, fxparam::kOnOff,
    fxparam::kTrail, fxparam::kWetMix;

// The first host call of the Arena's part of the initialiser.
const std::string kArenaCopy = "copyMem(slot " + std::to_string(param::arenaReadAdr) + ", 60)";

// The host's values are the descriptors' defaults: Mode 0, Dwell 75,
// Gain 100, WetMix 60, Mono 0, On/Off 0, Trail 1.
void set_default_values(RecordingHost& h) {
    // The defaults are read from the module's own descriptor table, found by its symbol, so the
    // test follows that table. It needs at least as many descriptors as the host has values.
    const auto* desc = module_fn<const FxParamDesc*>("PerticleR");
    for (size_t n = 0; n < h.values.size(); ++n) h.values[n] = desc[n].defaultValue;
}

// GoogleTest builds a new fixture for each test, so each one looks at its own complete run of the
// initialiser, with one live recording host.
class Initialiser : public testing::Test {
protected:
    void SetUp() override {
        // Must come before the run, because the handlers ask for these values while the
        // initialiser is working.
        set_default_values(h);
        // Parameters, state and delay memory start out dirty, so zeros found later come from the
        // initialiser and not from a fresh host.
        for (int s = 0; s < param::kCount; ++s) h.params()[s].u = 0xA5A5A5A5;
        for (int s = 0; s < state::kCount; ++s) h.state()[s].u = 0xA5A5A5A5;
        std::fill(h.delayMemory().begin(), h.delayMemory().end(), uint8_t{0xA5});
        h.run("Fx_REV_PerticleR_init");
    }

    // Gives the index of the first matching call, or the size of the list if there is none. A
    // missing call therefore sorts after the recorded ones and fails a "less than" check on it.
    size_t position(const std::string& call) const {
        return static_cast<size_t>(std::find(h.calls.begin(), h.calls.end(), call) -
                                   h.calls.begin());
    }

    RecordingHost h;
};

// These are the stores of Mode 0. Reading them after the full run also shows that the Arena's
// setup, which comes later, leaves them in place.
TEST_F(Initialiser, ModeStoresVoiceFourDirectly) {
    EXPECT_EQ(h.params()[param::tapDelay + 4].u, 0x2EE00000u);
    EXPECT_EQ(h.params()[param::lfoRate(4)].u, 0x0002BB0Du);
    EXPECT_EQ(h.params()[param::lfoPhase(4)].u, 0u);
    EXPECT_EQ(h.params()[param::lfoDepth + 4].u, 0x00414E5Eu);
    EXPECT_EQ(h.params()[param::voice4WaveSine].u, 0x7FFFFFFFu);
    EXPECT_EQ(h.params()[param::voice4WaveSaw].u, 0u);
    EXPECT_EQ(h.params()[param::voice4WaveTriangle].u, 0u);
}

// The host notes glide targets without moving the slots. With its default curve, Level gives 1.5 *
// 100 / 150 = 1, and Gain 100 gives 0 dB, which leaves the bare trim factor.
TEST_F(Initialiser, StartsGlidesTowardsTheDefaultSettings) {
    EXPECT_EQ(std::bit_cast<uint32_t>(h.glideTarget[param::dwellCoupling]), 0x3F333333u)
        << "dwellCoupling";
    EXPECT_EQ(std::bit_cast<uint32_t>(h.glideTarget[param::gainTrim]), 0x3DDCB952u) << "gainTrim";
    EXPECT_EQ(h.glideTarget[param::dryGain], 1.0f) << "dryGain";
    // The flag is what shows that a glide was started, as a target of 0 says little by itself.
    EXPECT_TRUE(h.glided[param::monoBlend]);
    EXPECT_EQ(h.glideTarget[param::monoBlend], 0.0f) << "monoBlend";
    EXPECT_EQ(h.glideTarget[param::outputLevel], 1.0f) << "outputLevel";
}

// The combs still have length 0 in the cleared memory, so power is asked for exponent 0 and
// answers 1, which the handler negates.
TEST_F(Initialiser, DwellSeesNoArenaYetSoTheLoopGainsAimAtMinusOne) {
    for (int k = 0; k < 4; ++k) {
        const std::string glide = rampRate(param::arenaDecay + k, -1.0f);
        EXPECT_LT(position(glide), position(kArenaCopy)) << glide;
        // The Arena's table copy then stores 0 directly.
        EXPECT_EQ(h.params()[param::arenaDecay + k].f, 0.0f);
    }
}

TEST_F(Initialiser, RunsTheHandlersInOrderBetweenTheClearingAndTheArena) {
    std::vector<std::string> questions;
    for (const auto& c : h.calls)
        if (c.starts_with("getParam")) questions.push_back(c);
    std::vector<std::string> expected(14, getParam(kMode));
    // WetMix is asked once because Trail is 1 and On/Off is 0, which settles the dry gain without
    // it. Level asks nothing and is located by its glide below.
    for (int32_t n : {kGain, kDwell, kDwell, kWetMix, kTrail, kOnOff, kMono})
        expected.push_back(getParam(n));
    EXPECT_EQ(questions, expected);

    const size_t cleared =
        position("fillMem(delay +0, 0, " + std::to_string(kDelayMemoryMinBytes) + ")");
    // Guards the next check: if the clearing were missing, its position would be the list's size
    // and the comparison with cleared + 1 would mislead.
    ASSERT_LT(cleared, h.calls.size());
    EXPECT_EQ(position(getParam(kMode)), cleared + 1) << "Mode first, right after the clearing";
    const size_t level = position(rampTo(param::outputLevel, 1.0f));
    EXPECT_EQ(h.calls.at(level - 1), mapCurve(151, 0, 100, 1.5f, 0.0f));
    EXPECT_LT(level, position(kArenaCopy)) << "Level last, before the Arena";
}

TEST_F(Initialiser, ThenDwellMeasuresTheArenasCombs) {
    // Lengths 8856, 8074, 7515, 5750 samples: 184, 168, 156, 119 ms; Dwell 75
    // decays by 60 dB in 35000 ms.
    h.calls.clear();
    h.run("Fx_REV_PerticleR_Dwell_edit");
    const float perMs = 1.0f / 35000.0f;
    const float thousandth = std::bit_cast<float>(0x3A83126Fu);
    const int32_t ms[4] = {184, 168, 156, 119};
    ASSERT_EQ(h.calls.size(), 11u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(h.calls[3 + 2 * k], power(thousandth, static_cast<float>(ms[k]) * perMs))
            << "comb " << k;
}

TEST_F(Initialiser, DoesNotSwitchTheEffect) {
    for (const auto& c : h.calls) {
        // The opening parenthesis keeps "postDelayedHost(" from matching, so this check covers
        // just the plain form of posting.
        EXPECT_FALSE(c.starts_with("postDelayed(")) << c;
        EXPECT_FALSE(c.starts_with("notifyOff")) << c;
    }
    EXPECT_FALSE(h.glided[param::effectFade]);
    EXPECT_FALSE(h.glided[param::tapGain]);
    EXPECT_FALSE(h.glided[param::inputGain]);
}

}  // namespace
}  // namespace params_test
