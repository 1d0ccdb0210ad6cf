// The parameter handlers' host calls, in order, and their direct stores,
// through a recording host.
#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <string>
#include <vector>

#include "arena/arena_tables.h"
#include "fx_package.h"
#include "slot_map.h"
#include "tests/params/recording_host.h"

namespace params_test {
namespace {

using namespace expect;
using fxparam::kDwell, fxparam::kGain, fxparam::kMode, fxparam::kMono, fxparam::kOnOff,
    fxparam::kTrail, fxparam::kWetMix;
using Calls = std::vector<std::string>;

// Builds a float from its exact bits, because recorded calls are compared as text made from the
// bit pattern, where a difference in the last place already counts.
float f(uint32_t bits) { return std::bit_cast<float>(bits); }

// Rate the Dwell tests expect for the coupling glide and the four loop gain glides, kept as bits
// because the recorded text prints it that way.
constexpr uint32_t kRate = 0x3AE38E38;
const float kThousandth = f(0x3A83126F);  // 0.001, the -60 dB factor

// ---- Mode ----------------------------------------------------------------

struct ModeCase {
    int32_t mode;
    // Raw integers the handler stores directly, so they are checked in the slots. The pans are
    // glides, which this host records without moving the slot, so they are checked in the calls.
    int32_t tapDelay4, lfoDepth4, lfoRate4, sine, saw, triangle;
    uint32_t pan[8];  // tapPanL[4..7], tapPanR[4..7]
};

// Shared by Mode 0 and Mode 1. The table for Mode 2 differs in entries 1, 4 and 6, that is tapPanL
// + 5, tapPanR + 4 and tapPanR + 6.
constexpr uint32_t kPanOther[8] = {0x3F3D70A4, 0x3EADAB9F, 0x3F0A3D71, 0x3ECCCCCD,
                                   0x3E8C2F83, 0x3F23D70A, 0x3EC44D01, 0x3ECCCCCD};
constexpr uint32_t kPanHazard[8] = {0x3F3D70A4, 0x3DB78034, 0x3F0A3D71, 0x3ECCCCCD,
                                    0x00000000, 0x3F23D70A, 0x3EDFF2E5, 0x3ECCCCCD};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its mode
// instead of dumping the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "Mode " << c.mode; }

class ModeHandler : public testing::TestWithParam<ModeCase> {};

// The fourteen questions are 3 at the start, one before each of the 8 pan glides, and 3 at the
// end. Direct stores leave no trace in the call list, so the slots are checked separately.
TEST_P(ModeHandler, AsksFourteenTimesStoresVoiceFourAndGlidesThePans) {
    const ModeCase& c = GetParam();
    RecordingHost h;
    h.values[kMode] = c.mode;
    // A nonzero pattern makes both outcomes visible: a slot the handler left alone still holds it,
    // and a slot that reads 0 must have been stored.
    for (int s = 0; s < param::kCount; ++s) h.params()[s].u = 0xA5A5A5A5;
    // The waveform weights must read 0 from the first question to the
    // question that sets the sine weight.
    std::vector<bool> weightsZero;
    // Runs inside each getParam before the answer goes back, so it samples the weights as they
    // stand at that question.
    h.onGetParam = [&](int32_t) {
        weightsZero.push_back(h.params()[param::voice4WaveSine].i == 0 &&
                              h.params()[param::voice4WaveSaw].i == 0 &&
                              h.params()[param::voice4WaveTriangle].i == 0);
    };

    h.run("Fx_REV_PerticleR_Mode_edit");

    Calls expected(3, getParam(kMode));
    for (int i = 0; i < 4; ++i) {
        // The mode is asked again before each pan, so the questions alternate with the glides and
        // can't be merged into one.
        expected.push_back(getParam(kMode));
        expected.push_back(rampTo(param::tapPanL + 4 + i, f(c.pan[i])));
    }
    for (int i = 0; i < 4; ++i) {
        expected.push_back(getParam(kMode));
        expected.push_back(rampTo(param::tapPanR + 4 + i, f(c.pan[4 + i])));
    }
    expected.insert(expected.end(), 3, getParam(kMode));
    EXPECT_EQ(h.calls, expected);
    // Twelve samples are 3 + 8 + 1: the last of them is taken at the first closing question,
    // before its answer can be used to store the sine weight.
    EXPECT_EQ(std::vector<bool>(weightsZero.begin(), weightsZero.begin() + 12),
              std::vector<bool>(12, true));

    EXPECT_EQ(h.params()[param::tapDelay + 4].i, c.tapDelay4);
    EXPECT_EQ(h.params()[param::lfoDepth + 4].i, c.lfoDepth4);
    EXPECT_EQ(h.params()[param::lfoRate(4)].i, c.lfoRate4);
    EXPECT_EQ(h.params()[param::lfoPhase(4)].i, 0) << "voice 4's LFO restarts from phase 0";
    EXPECT_EQ(h.params()[param::voice4WaveSine].i, c.sine);
    EXPECT_EQ(h.params()[param::voice4WaveSaw].i, c.saw);
    EXPECT_EQ(h.params()[param::voice4WaveTriangle].i, c.triangle);
    // Nothing else of voice 4 or the other voices is touched.
    for (int s :
         {param::tapDelay + 0, param::tapDelay + 3, param::tapDelay + 5, param::tapDelay + 7,
          param::tapPanL + 0, param::tapPanL + 3, param::tapPanR + 0, param::tapPanR + 3,
          param::lfoRate(0), param::lfoRate(3), param::lfoPhase(3), param::lfoRate(5),
          param::lfoDepth + 0, param::lfoDepth + 3, param::lfoDepth + 5, param::lfoDepth + 7})
        EXPECT_EQ(h.params()[s].u, 0xA5A5A5A5u) << "slot " << s;
}

// One row per mode, each with exactly one waveform weight at 0x7FFFFFFF and the other two at 0.
// Modes 1 and 2 use twice the tap delay of Mode 0.
INSTANTIATE_TEST_SUITE_P(
    EachMode, ModeHandler,
    // clang-format off
    testing::Values(
        ModeCase{0, 0x2EE00000, 0x00414E5E, 0x0002BB0D, 0x7FFFFFFF, 0, 0,
                 {kPanOther[0], kPanOther[1], kPanOther[2], kPanOther[3], kPanOther[4],
                  kPanOther[5], kPanOther[6], kPanOther[7]}},
        ModeCase{1, 0x5DC00000, 0x5DC00000, 0x000014C8, 0, 0x7FFFFFFF, 0,
                 {kPanOther[0], kPanOther[1], kPanOther[2], kPanOther[3], kPanOther[4],
                  kPanOther[5], kPanOther[6], kPanOther[7]}},
        ModeCase{2, 0x5DC00000, 0x5DC00000, 0x0001B322, 0, 0, 0x7FFFFFFF,
                 {kPanHazard[0], kPanHazard[1], kPanHazard[2], kPanHazard[3], kPanHazard[4],
                  kPanHazard[5], kPanHazard[6], kPanHazard[7]}}));
// clang-format on

TEST(ModeHandler, CriticalThenStableRestoresVoiceFourAtOnce) {
    RecordingHost h;
    h.values[kMode] = 1;
    h.run("Fx_REV_PerticleR_Mode_edit");
    // Without this the second half would prove nothing, since the slots must first hold the values
    // of Mode 1.
    ASSERT_EQ(h.params()[param::tapDelay + 4].u, 0x5DC00000u);
    // The first run already left 0 here; a different value shows that the second run resets the
    // phase itself.
    h.params()[param::lfoPhase(4)].u = 0x12345678;  // the LFO has moved on meanwhile
    h.values[kMode] = 0;
    h.run("Fx_REV_PerticleR_Mode_edit");
    EXPECT_EQ(h.params()[param::tapDelay + 4].u, 0x2EE00000u);
    EXPECT_EQ(h.params()[param::lfoDepth + 4].u, 0x00414E5Eu);
    EXPECT_EQ(h.params()[param::lfoPhase(4)].u, 0u);
}

// ---- Dwell ---------------------------------------------------------------

// Sets Arena comb k's read tap and write position so that its length is len.
void set_comb_length(RecordingHost& h, int k, int32_t len) {
    // The handler's length is the read tap minus the write position, so the base of 5000 cancels
    // out. It keeps the read tap positive for the negative lengths tested below.
    h.params()[param::arenaWriteAdr + arena::write::comb(k)].i = 5000;
    h.params()[param::arenaReadAdr + arena::read::comb(k)].i = 5000 + len;
}

// power answers these in turn, so that each target shows which answer it
// came from.
constexpr float kPowerAnswers[4] = {0.9f, 0.8f, 0.7f, 0.6f};

void script_power(RecordingHost& h) {
    // The counter lives in the lambda, so each host that is scripted starts again at 0.9. It wraps
    // after four answers, one per comb.
    h.power = [n = 0](float, float) mutable { return kPowerAnswers[n++ % 4]; };
}

TEST(DwellHandler, GlidesCouplingAndTheArenaLoopGainsFromCombLengths) {
    struct Case {
        int32_t dwell;
        uint32_t couplingBits, decayMsBits;
    };
    // The Arena's comb lengths: 8856, 8074, 7515, 5750 samples = 184, 168,
    // 156, 119 whole milliseconds.
    const int32_t lengths[4] = {8856, 8074, 7515, 5750};
    // Samples divided by 48 with the fraction dropped: 8856 / 48 = 184.5 gives 184 and 5750 / 48 =
    // 119.8 gives 119. Rounding to nearest would give 185 and 120.
    const int32_t ms[4] = {184, 168, 156, 119};
    // As decimals, the rows are Dwell 50 with coupling 0.6 and 10000 ms, Dwell 100 with 0.8 and
    // 100000 ms, and Dwell 0 with 0.4 and 2500 ms.
    for (const Case& c : {Case{50, 0x3F19999A, 0x461C4000}, Case{100, 0x3F4CCCCD, 0x47C35000},
                          Case{0, 0x3ECCCCCD, 0x451C4000}}) {
        RecordingHost h;
        h.values[kDwell] = c.dwell;
        for (int k = 0; k < 4; ++k) set_comb_length(h, k, lengths[k]);
        script_power(h);
        h.run("Fx_REV_PerticleR_Dwell_edit");

        // The exponent is a product with the reciprocal, not a division. The two can round
        // differently, and the comparison is by bits.
        const float perMs = 1.0f / f(c.decayMsBits);
        Calls expected = {getParam(kDwell),
                          rampRate(param::dwellCoupling, f(c.couplingBits), kRate),
                          getParam(kDwell)};
        for (int k = 0; k < 4; ++k) {
            expected.push_back(power(kThousandth, static_cast<float>(ms[k]) * perMs));
            // The loop gain is power's answer negated, so comb 0 glides to -0.9 and comb 3 to
            // -0.6. A mixed-up comb order would show in these numbers.
            expected.push_back(rampRate(param::arenaDecay + k, -kPowerAnswers[k], kRate));
        }
        EXPECT_EQ(h.calls, expected) << "Dwell " << c.dwell;
    }
}

TEST(DwellHandler, CombMillisecondsTruncateTowardZero) {
    struct Case {
        int32_t len, ms;
    };
    // The pairs sit on both sides of each step. A length of -47 must give 0, where rounding down
    // would give -1, and 95 must still give 1.
    const Case cases[] = {{-48, -1}, {-47, 0}, {-1, 0}, {0, 0},  {1, 0},
                          {47, 0},   {48, 1},  {95, 1}, {96, 2}, {-96, -2}};
    for (const Case& c : cases) {
        RecordingHost h;
        h.values[kDwell] = 50;  // 10000 ms
        for (int k = 0; k < 4; ++k) set_comb_length(h, k, c.len);
        h.run("Fx_REV_PerticleR_Dwell_edit");
        // A zero here is positive zero. An exponent of -0.0 has other bits and would not match, so
        // lengths such as -1 must become an integer 0 first.
        const std::string expectedPower =
            power(kThousandth, static_cast<float>(c.ms) * (1.0f / 10000.0f));
        // Three calls come before the combs and each comb adds two, so comb k's power call sits at
        // index 3 + 2k. The count is asserted before indexing.
        ASSERT_EQ(h.calls.size(), 11u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(h.calls[3 + 2 * k], expectedPower) << "len " << c.len;
    }
}

TEST(DwellHandler, ZeroArenaOffsetsGiveUnitLoopGains) {
    RecordingHost h;
    h.values[kDwell] = 75;
    h.run("Fx_REV_PerticleR_Dwell_edit");
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(h.calls[3 + 2 * k], power(kThousandth, 0.0f));
        // The default power is the real one, so 0.001 to the power 0 is 1, and the negation makes
        // it -1.
        EXPECT_EQ(h.glideTarget[param::arenaDecay + k], -1.0f);
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(h.glideTarget[param::dwellCoupling]), 0x3F333333u);
}

// ---- Gain ----------------------------------------------------------------

TEST(GainHandler, LevelInDecibelsBecomesTheScaledTrimGain) {
    // Each row scripts both host answers, so the steps are tested apart: decibels times 0.05 must
    // reach power as the exponent, and power's answer must be scaled by a fixed factor.
    struct Case {
        int32_t gain;
        float curveDb;   // mapCurve's answer
        float exponent;  // what power is asked for
        float powerAnswer;
        // The scripted answers are powers of two, so the scaling changes the float's exponent and
        // keeps its mantissa: 2 turns 0x3DDCB952 into 0x3E5CB952, and 0.0625 turns it into
        // 0x3BDCB952.
        uint32_t targetBits;  // gainTrim's glide target
    };
    // clang-format off
    const Case cases[] = {
        {100, 0.0f, 0.0f, 1.0f, 0x3DDCB952},     // full gain: the factor itself
        {17, -20.0f, -1.0f, 2.0f, 0x3E5CB952},   // -20 dB * 0.05 = -1; answer doubled
        {0, -24.0f, -1.2f, 0.0625f, 0x3BDCB952}, // the curve's bottom
    };
    // clang-format on
    for (const Case& c : cases) {
        RecordingHost h;
        h.values[kGain] = c.gain;
        h.mapCurve = [&](int32_t, int32_t, int32_t, float, float) { return c.curveDb; };
        h.power = [&](float, float) { return c.powerAnswer; };
        h.run("Fx_REV_PerticleR_Gain_edit");
        const Calls expected = {getParam(kGain), mapCurve(101, 0, c.gain, 0.0f, -24.0f),
                                power(10.0f, c.exponent), rampTo(param::gainTrim, f(c.targetBits))};
        EXPECT_EQ(h.calls, expected) << "Gain " << c.gain;
    }
}

// ---- WetMix --------------------------------------------------------------

// mapCurve answers steps + index / 128, so every target names its curve call.
float curve_answer(int32_t steps, int32_t index) {
    // Exact in a float for the values used here: 11 steps at index 9 give 11.0703125, while the
    // wet curve's answers lie near 101.
    return static_cast<float>(steps) + static_cast<float>(index) / 128.0f;
}

TEST(WetMixHandler, DryGainByWetMixAndSwitchState) {
    struct Case {
        const char* what;
        int32_t wetMix, trail, onOff;
        Calls dryCalls;  // after the wet glide
        float dry;
    };
    // Above 90 the dry curve's index is WetMix minus 91, so 95 gives 4. Read as unsigned, -1 is
    // far above 90 and gives index -92. On/Off is asked only when Trail is set.
    const Case cases[] = {
        {"full dry up to 90", 90, 0, 1, {getParam(kTrail), getParam(kWetMix)}, 1.0f},
        {"falls from 91",
         91,
         0,
         1,
         {getParam(kTrail), getParam(kWetMix), getParam(kWetMix), mapCurve(11, 5, 0, 0.0f, 1.0f)},
         curve_answer(11, 0)},
        {"index 9 at 100",
         100,
         0,
         1,
         {getParam(kTrail), getParam(kWetMix), getParam(kWetMix), mapCurve(11, 5, 9, 0.0f, 1.0f)},
         curve_answer(11, 9)},
        {"trail of a switched-off effect keeps full dry",
         100,
         1,
         0,
         {getParam(kTrail), getParam(kOnOff)},
         1.0f},
        {"trail while on follows WetMix",
         95,
         1,
         1,
         {getParam(kTrail), getParam(kOnOff), getParam(kWetMix), getParam(kWetMix),
          mapCurve(11, 5, 4, 0.0f, 1.0f)},
         curve_answer(11, 4)},
        {"off without trail follows WetMix",
         95,
         0,
         0,
         {getParam(kTrail), getParam(kWetMix), getParam(kWetMix), mapCurve(11, 5, 4, 0.0f, 1.0f)},
         curve_answer(11, 4)},
        {"the 90 test is unsigned",
         -1,
         0,
         1,
         {getParam(kTrail), getParam(kWetMix), getParam(kWetMix), mapCurve(11, 5, -92, 0.0f, 1.0f)},
         curve_answer(11, -92)},
    };
    for (const Case& c : cases) {
        RecordingHost h;
        h.values[kWetMix] = c.wetMix;
        h.values[kTrail] = c.trail;
        h.values[kOnOff] = c.onOff;
        h.mapCurve = [](int32_t steps, int32_t, int32_t index, float, float) {
            return curve_answer(steps, index);
        };
        h.run("Fx_REV_PerticleR_WetMix_edit");
        // The wet part doesn't depend on the switches, so it is the same for all rows. It glides
        // by rate, and the dry gain that follows glides by time.
        Calls expected = {getParam(kWetMix), mapCurve(101, 5, c.wetMix, 1.0f, 0.0f),
                          rampRate(param::wetGain, curve_answer(101, c.wetMix), kSlowRate)};
        expected.insert(expected.end(), c.dryCalls.begin(), c.dryCalls.end());
        expected.push_back(rampTo(param::dryGain, c.dry));
        EXPECT_EQ(h.calls, expected) << c.what;
    }
}

// ---- Mono and Level ------------------------------------------------------

TEST(MonoHandler, GlidesTheBlendToOnOrOff) {
    // Exactly one question and one glide are expected per value, and the target for 0 must be
    // positive zero.
    for (int32_t mono : {0, 1}) {
        RecordingHost h;
        h.values[kMono] = mono;
        h.run("Fx_REV_PerticleR_Mono_edit");
        EXPECT_EQ(h.calls, (Calls{getParam(kMono), rampTo(param::monoBlend, mono ? 1.0f : 0.0f)}));
    }
}

TEST(LevelHandler, GlidesToTheCurveValueAtOneHundredWithoutAskingTheHost) {
    RecordingHost h;
    // An answer other than 1 shows that the target is the curve's result and not a constant. No
    // getParam appears in the expected calls, since the index 100 is fixed in the handler.
    h.mapCurve = [](int32_t, int32_t, int32_t, float, float) { return 0.75f; };
    h.run("Fx_REV_PerticleR_Level_edit");
    EXPECT_EQ(h.calls,
              (Calls{mapCurve(151, 0, 100, 1.5f, 0.0f), rampTo(param::outputLevel, 0.75f)}));
}

}  // namespace
}  // namespace params_test
