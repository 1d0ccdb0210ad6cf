// The output stage: the equaliser on the voices' sum, the Arena hand-off,
// and the two mix passes with their glide ticks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "particle_rig.h"
#include "tick_hook.h"

namespace {

using namespace particle_test;

// Coefficients of the three output sections: b0, b1, b2, a1, a2 each.
using EqualiserCoefficients = std::array<std::array<float, 5>, 3>;

// The three output sections, one channel, in their fixed order of
// accumulation.
class EqualiserModel {
public:
    explicit EqualiserModel(const EqualiserCoefficients& c) : c_(c) {}

    // Runs the sections in series, each output feeding the next. Every call also advances the
    // histories, so it must be called exactly once per frame and in frame order.
    float step(float x) {
        float y = x;
        for (int s = 0; s < 3; ++s) y = section(s, y);
        return y;
    }
    float history(int section, int k) const { return h_[section][k]; }

private:
    float section(int s, float x) {
        const std::array<float, 5>& c = c_[s];  // b0, b1, b2, a1, a2
        float* h = h_[s];                       // x1, x2, y1, y2
        float t = c[3] * h[2];
        t = std::fma(c[1], h[0], t);
        float y;
        if (s == 0) {
            t = std::fma(c[0], x, t);
            t = std::fma(c[2], h[1], t);
            y = std::fma(c[4], h[3], t);
        } else {
            t = std::fma(c[2], h[1], t);
            t = std::fma(c[4], h[3], t);
            y = std::fma(c[0], x, t);
        }
        // The older input and output must move down before the new ones overwrite them.
        h[1] = h[0], h[0] = x, h[3] = h[2], h[2] = y;
        return y;
    }

    EqualiserCoefficients c_;
    // Starts silent, as the test expects of a freshly initialised module. It then carries over
    // from block to block.
    float h_[3][4] = {};
};

// Given as bit patterns because the test compares them with the module's own defaults by exact
// equality.
const EqualiserCoefficients kDefaultEqualiser = {{
    {from_bits(0x3F7F8591), from_bits(0xBFFF8591), from_bits(0x3F7F8591), from_bits(0x3FFF8574),
     from_bits(0xBF7F0B5B)},
    {from_bits(0x3F7B56FD), from_bits(0xBFC6FD76), from_bits(0x3F2EF465), from_bits(0x3FC6FD76),
     from_bits(0xBF2A4B62)},
    {from_bits(0x3F6B9ADA), from_bits(0xBEC561A1), 0.0f, from_bits(0x3EEE2BED), 0.0f},
}};

// Section 3 is first order in the defaults: its b2 and a2 terms add zeros,
// and where its input's term is summed changes no bit. With both non-zero
// (and the section still stable) the order shows.
const EqualiserCoefficients kSecondOrderThirdSection = [] {
    EqualiserCoefficients c = kDefaultEqualiser;
    // Both new values are exact in binary (5/16 and -19/64). With a1 near 0.465 the poles have a
    // squared magnitude of about 0.297, well inside the unit circle.
    c[2][2] = 0.3125f;
    c[2][4] = -0.296875f;
    return c;
}();

struct EqualiserCase {
    const char* name;
    // A reference, so copies of a case still name the same namespace-scope table. The test relies
    // on this when it recognises the defaults by address.
    const EqualiserCoefficients& coefficients;
};

const EqualiserCase kEqualiserCases[] = {
    {"defaults", kDefaultEqualiser},
    {"section3SecondOrder", kSecondOrderThirdSection},
};

// Without this, GoogleTest would print a failing case's parameter as raw bytes.
void PrintTo(const EqualiserCase& c, std::ostream* os) { *os << c.name; }

class Equaliser : public ::testing::TestWithParam<EqualiserCase> {};

// With only voice 0 panned in (left 1, right 0.5), its taps open and g = 0,
// the voices' sum is voice 0's read of line 0 (4800.99998 frames back).
TEST_P(Equaliser, FiltersTheVoiceSumIntoTheBuffer) {
    const EqualiserCoefficients& c = GetParam().coefficients;
    Rig rig;
    const int sections[] = {param::outputEq1, param::outputEq2, param::outputEq3};
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 5; ++k) {
            // Compares addresses, not values: only the defaults case checks what the module itself
            // put in the slots, and it must do so before setF overwrites them.
            if (&c == &kDefaultEqualiser) {
                ASSERT_EQ(rig.params()[sections[s] + k].f, c[s][k])
                    << "default of " << s << "," << k;
            }
            rig.setF(sections[s] + k, c[s][k]);
        }
    }
    Noise noise(11);
    for (int s = 0; s < kLineBytes[0] / 4; ++s) *rig.line(0, 4 * s) = noise.sample(0.5f);
    // Pans default to whatever the module sets, so the other seven voices are silenced explicitly
    // to leave voice 0 alone in the sum.
    for (int k = 1; k < kLines; ++k) {
        rig.setF(param::tapPanL + k, 0.0f);
        rig.setF(param::tapPanR + k, 0.0f);
    }
    rig.setF(param::tapPanL, 1.0f);
    rig.setF(param::tapPanR, 0.5f);

    TickHook hook(rig.instance());
    Block eqOut{};
    hook.onTick = [&](int n, int) {
        if (n == 0) {  // before the Arena's first frame: the equaliser's output
            const float* buffer = rig.instance().host()->audioBuffer;
            for (int s = 0; s < kSamples; ++s) eqOut[s] = buffer[s];
        }
    };

    EqualiserModel left(c), right(c);
    const int32_t size = kLineBytes[0];
    bool heard = false;
    for (int b = 0; b < 3; ++b) {
        // Written again before each block, so that the block starts from these values whatever the
        // previous one left in the slots.
        rig.setF(param::tapGain, 1.0f);
        rig.setF(param::dwellCoupling, 0.0f);
        hook.start_block();
        rig.process_silence();
        for (int j = 0; j < kFrames; ++j) {
            const int t = b * kFrames + j;
            // C++ keeps the dividend's sign in %, hence the second wrap: t = 1 gives -4, then
            // 19852, the last sample of the 19856-byte line.
            const int32_t o = ((-4 * t) % size + size) % size;  // written in frame t - 1
            // The sample at o is already one frame old, so index 4799 is 4800 frames back. Reading
            // the line after the block has run is valid because the writes have not caught up: at
            // the end of block b they have reached down to sample 4900 - 64b, while the block read
            // no higher than 4800 - 64b.
            const float a = *rig.line(0, (o + 4 * 4799) % size);
            const float next = *rig.line(0, (o + 4 * 4800) % size);
            const float y = std::fma(next - a, 65535.0f / 65536.0f, a);
            // The assertion also steps the model. Equality here is by value, so zeros of either
            // sign match.
            ASSERT_EQ(eqOut[j], left.step(y)) << "left, block " << b << " frame " << j;
            ASSERT_EQ(eqOut[kFrames + j], right.step(y * 0.5f)) << "right, frame " << j;
            heard |= eqOut[j] != 0.0f;
        }
    }
    EXPECT_TRUE(heard);
    const int histL[] = {state::outputEqHist1L, state::outputEqHist2L, state::outputEqHist3L};
    const int histR[] = {state::outputEqHist1R, state::outputEqHist2R, state::outputEqHist3R};
    // The module must keep each history in the model's order, x1, x2, y1, y2, for these offsets to
    // line up.
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(rig.instance().stateF(histL[s] + k), left.history(s, k)) << s << "," << k;
            EXPECT_EQ(rig.instance().stateF(histR[s] + k), right.history(s, k)) << s << "," << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OutputStage, Equaliser, ::testing::ValuesIn(kEqualiserCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputStage, TicksZeroToSixtyThreeThreeTimesAndCallsNothingElse) {
    Rig rig;
    Noise noise(5);
    rig.instance().recordCalls(true);
    for (int b = 0; b < 3; ++b) {
        rig.instance().clearCalls();
        Block block = noise.block();
        rig.process(block);
        const auto& calls = rig.instance().calls();
        // The exact count together with the name check below rules out any other recorded call.
        // The tick argument restarts with each pass: call 64 carries 0 again.
        ASSERT_EQ(calls.size(), 3u * kFrames) << "block " << b;
        for (size_t c = 0; c < calls.size(); ++c) {
            ASSERT_EQ(calls[c].name, "rampTick") << c;
            ASSERT_EQ(calls[c].ints, std::vector<int64_t>{int64_t(c % kFrames)}) << c;
        }
    }
}

// Per-frame values a host's glides might give the mix slots.
struct MixScript {
    const char* name;
    std::function<float(int)> wetGain, gainTrim, dryGain, outputLevel, effectFade, outputFader;
};

// Computed from the index rather than accumulated, so the hook and the expected value get
// identical bits for the same frame.
float ramp(float from, float step, int i) { return from + step * static_cast<float>(i); }

class MixPasses : public ::testing::TestWithParam<int> {
protected:
    // Effect on, taps and the Arena re-opened, the lines full of sound.
    static void warm_up(Rig& rig) {
        // 700 blocks are 44800 frames, more than the longest comb line's 24150 samples, so every
        // line has been written all the way round.
        rig.instance().setParam(fxparam::kOnOff, 1);
        Noise noise(21);
        for (int b = 0; b < 700; ++b) {
            Block block = noise.block();
            rig.process(block);
        }
    }
};

const MixScript kScripts[] = {
    {"ramps", [](int i) { return ramp(0.5f, 1 / 128.0f, i); },
     [](int i) { return ramp(0.25f, 1 / 256.0f, i); }, [](int i) { return ramp(1.0f, -0.01f, i); },
     [](int i) { return ramp(0.9f, 0.001f, i); }, [](int i) { return ramp(0.0f, 1 / 63.0f, i); },
     [](int i) { return ramp(0.5f, 0.005f, i); }},
    {"effect off", [](int) { return 0.7f; }, [](int) { return 0.3f; }, [](int) { return 0.9f; },
     [](int) { return 1.0f; }, [](int) { return 0.0f; }, [](int) { return 0.8f; }},
    {"effect on", [](int) { return 0.7f; }, [](int) { return 0.3f; }, [](int) { return 0.9f; },
     [](int) { return 1.0f; }, [](int) { return 1.0f; }, [](int) { return 0.8f; }},
    {"fader zero", [](int) { return 0.7f; }, [](int) { return 0.3f; }, [](int) { return 0.9f; },
     [](int) { return 1.0f; }, [](int i) { return ramp(0.0f, 1 / 63.0f, i); },
     [](int) { return 0.0f; }},
    {"wet zero", [](int) { return 0.0f; }, [](int) { return 0.3f; }, [](int) { return 0.6f; },
     [](int) { return 0.75f; }, [](int) { return 1.0f; }, [](int) { return 1.0f; }},
};

// On each tick the hook changes the slots and swaps the host's buffer pointer. A pass that loaded
// either before its tick, or kept the pointer across frames, would therefore use another frame's
// values or the wrong buffer.
TEST_P(MixPasses, ReadSlotsAndBufferAfterEveryTick) {
    const MixScript& script = kScripts[GetParam()];
    SCOPED_TRACE(script.name);
    Rig rig;
    warm_up(rig);

    FxHost* host = rig.instance().host();
    float* engineBuffer = host->audioBuffer;
    Block arenaOut{};
    Block readBuf[2];   // pass 1 reads from these in turn, frame by frame
    Block writeBuf[2];  // pass 2 writes into these in turn
    // A NaN with a recognisable payload. It never equals itself as a float, so checks against it
    // must compare bits.
    const float untouched = from_bits(0x7FC0DEAD);
    for (Block& w : writeBuf) w.fill(untouched);

    TickHook hook(rig.instance());
    hook.onTick = [&](int n, int frame) {
        if (n < kFrames) return;  // the Arena's ticks
        FxSlot* p = rig.params();
        // The Arena has finished and the first mix pass has not yet read anything, so this is the
        // moment to capture its output. The second buffer is scaled by -0.5 so that reading the
        // wrong one shows.
        if (n == kFrames) {
            for (int s = 0; s < kSamples; ++s) {
                arenaOut[s] = engineBuffer[s];
                readBuf[0][s] = arenaOut[s];
                readBuf[1][s] = arenaOut[s] * -0.5f;
            }
        }
        if (n < 2 * kFrames) {
            p[param::wetGain].f = script.wetGain(frame);
            p[param::gainTrim].f = script.gainTrim(frame);
            p[param::dryGain].f = script.dryGain(frame);
            p[param::outputLevel].f = script.outputLevel(frame);
            host->audioBuffer = readBuf[frame % 2].data();
        } else {
            // Ticks 128 to 191 belong to the second pass, which reads only these two gains and
            // writes the result.
            p[param::effectFade].f = script.effectFade(frame);
            p[param::outputFader].f = script.outputFader(frame);
            host->audioBuffer = writeBuf[frame % 2].data();
        }
    };

    Noise noise(99);
    const Block dry = noise.block();
    Block block = dry;
    hook.start_block();
    rig.process(block);
    // The local buffers are destroyed before the rig, so the host must not be left pointing at
    // them.
    host->audioBuffer = engineBuffer;

    bool wetHeard = false;
    for (int s = 0; s < kSamples; ++s) {
        ASSERT_TRUE(std::isfinite(arenaOut[s]));
        wetHeard |= arenaOut[s] != 0.0f;
        // The second pass wrote into the test's buffers, so the engine's own buffer, which
        // process() hands back, still holds the Arena's output.
        ASSERT_EQ(bits(block[s]), bits(arenaOut[s])) << "the passes only read the Arena's output";
    }
    ASSERT_TRUE(wetHeard) << "the Arena's output is silent; the wet path is not exercised";

    for (int i = 0; i < kFrames; ++i) {
        // This product, k and the dry product are each rounded separately, and only the fma calls
        // fuse. Regrouping them would change the last bits.
        const float g = script.wetGain(i) * script.gainTrim(i);
        const float fade = script.effectFade(i);
        const float fader = script.outputFader(i);
        const float k = 1.0f - fade;
        // The buffer is planar: left samples come first, right ones start at kFrames.
        for (int s : {i, kFrames + i}) {
            const float mix =
                std::fma(g, readBuf[i % 2][s], script.dryGain(i) * dry[s]) * script.outputLevel(i);
            const float want = fader * std::fma(fade, mix, k * dry[s]);
            const float got = writeBuf[i % 2][s];
            ASSERT_EQ(bits(got), bits(want)) << "sample " << s;
            // Checks that the buffer not selected for this frame was left alone at both of its
            // positions.
            ASSERT_EQ(bits(writeBuf[1 - i % 2][s]), bits(untouched)) << "sample " << s;

            // The edge cases, each in its simplest form.
            if (fade == 0.0f) {
                ASSERT_EQ(got, fader * dry[s]);
            }
            if (fade == 1.0f) {
                ASSERT_EQ(got, fader * mix);
            }
            if (fader == 0.0f) {
                // Compared by value because a zero fader times a negative sample gives -0.
                ASSERT_EQ(got, 0.0f);
            }
            if (g == 0.0f) {
                ASSERT_EQ(mix, script.dryGain(i) * dry[s] * script.outputLevel(i));
            }
        }
    }
}

// The range excludes its end and follows the array's size, so an added script is run without a
// change here.
INSTANTIATE_TEST_SUITE_P(Scripts, MixPasses, ::testing::Range(0, int(std::size(kScripts))));

}  // namespace
