// The main loop (particle voices and feedback network) against a model
// written out on its own, over blocks whose slots are all set away
// from their defaults: every line's contents, every voice's state and the
// frame's stereo sums must agree to the bit, signed zeros included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "conditioning_model.h"
#include "particle_rig.h"
#include "tick_hook.h"

namespace {

using namespace particle_test;

// ---- the model ---------------------------------------------------------------

int32_t mul31(int32_t a, int32_t b) {
    if (a == INT32_MIN && b == INT32_MIN) return INT32_MAX;
    return static_cast<int32_t>((int64_t{a} * int64_t{b}) >> 31);
}
int32_t abs31(int32_t a) { return a == INT32_MIN ? INT32_MAX : (a < 0 ? -a : a); }
int32_t sat31(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
int32_t psine(int32_t p) {
    const int32_t t = abs31(p) - 0x40000000;
    const int64_t q = (int64_t{INT32_MAX - (t < 0 ? -t : t)} * t) >> 31;
    return sat31(2 * q + 0x40000000);
}
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

struct MainLoopModel {
    std::vector<float> line[kLines];
    int32_t offset[kLines] = {};
    uint32_t phase[kLines] = {};
    int32_t smooth = 0;
    float v7x1 = 0, v7x2 = 0, v7y1 = 0, v7y2 = 0;
    float dampX[7] = {}, dampY[7] = {};
    ConditioningModel conditioning;

    // One block; p are the parameter slots as the block routine finds them.
    void block(const FxSlot* p, const Block& in, float (&sumL)[kFrames], float (&sumR)[kFrames],
               float (&cond)[kFrames]) {
        float condIn[kFrames];
        for (int j = 0; j < kFrames; ++j) condIn[j] = conditioning.step(in[j], in[kFrames + j]);
        for (int j = 0; j < kFrames; ++j) {
            float v[kLines];
            voices(p, v, sumL[j], sumR[j]);
            cond[j] = condIn[j] * p[param::inputGain].f;
            network(p, v, cond[j]);
        }
    }

    void voices(const FxSlot* p, float (&v)[kLines], float& L, float& R) {
        const float gain = p[param::tapGain].f;
        L = 0, R = 0;
        for (int k = 0; k < kLines; ++k) {
            phase[k] += static_cast<uint32_t>(p[param::lfoRate(k)].i);
            const auto ph = static_cast<int32_t>(phase[k]);
            int32_t l, d;
            if (k == 4) {
                const int64_t sum = int64_t{mul31(p[param::voice4WaveSine].i, psine(ph))} +
                                    mul31((ph >> 1) + 0x40000000, p[param::voice4WaveSaw].i) +
                                    mul31(p[param::voice4WaveTriangle].i, abs31(ph));
                l = wrap(sum);
                smooth = wrap(int64_t{mul31(smooth, p[param::delaySmoothKeep].i)} +
                              mul31(p[param::tapDelay + 4].i, p[param::delaySmoothIn].i));
                d = smooth;
            } else {
                l = psine(ph);
                d = p[param::tapDelay + k].i;
            }
            int32_t pos = wrap(int64_t{d} - mul31(l, p[param::lfoDepth + k].i));
            if (pos < 0) pos = 0;
            const auto m = static_cast<int32_t>((int64_t{pos} * 0x7FFFFFFF) >> 31);
            const int32_t n = m >> 16;
            const float wf = static_cast<float>((m & 0xFFFF) * 32768) * 0x1p-31f;
            const int32_t size = kLineBytes[k];
            int32_t i0 = offset[k] + 4 * n, i1 = offset[k] + 4 * (n + 1);
            if (i0 >= size) i0 -= size;
            if (i1 >= size) i1 -= size;
            const float a = line[k][i0 / 4], b = line[k][i1 / 4];
            const float y = std::fma(b - a, wf, a) * gain;
            if (k < 7) {
                v[k] = y;
                L = std::fma(y, p[param::tapPanL + k].f, L);
                R = std::fma(y, p[param::tapPanR + k].f, R);
            } else {
                float t = v7x2 * p[param::voice7Eq + eq::b2].f;
                t = std::fma(v7x1, p[param::voice7Eq + eq::b1].f, t);
                t = std::fma(v7y1, p[param::voice7Eq + eq::a1].f, t);
                t = std::fma(v7y2, p[param::voice7Eq + eq::a2].f, t);
                const float yf = std::fma(y, p[param::voice7Eq + eq::b0].f, t);
                v7x2 = v7x1, v7x1 = y, v7y2 = v7y1, v7y1 = yf;
                v[7] = yf;
                L = std::fma(p[param::tapPanL + 7].f, yf, L);
                R = std::fma(p[param::tapPanR + 7].f, yf, R);
            }
        }
    }

    void network(const FxSlot* p, const float (&v)[kLines], float in) {
        const float g = p[param::dwellCoupling].f;
        const float* c = &p[param::neighbourGain].f;
        float w[kLines];
        w[0] = std::fma(v[0], g, in);
        float x[7];
        x[0] = std::fma(in, c[0], std::fma(g, v[1], v[0]));
        for (int k = 1; k <= 5; ++k) x[k] = std::fma(v[k - 1], c[k], g * v[k + 1]) + v[k];
        x[6] = std::fma(g, v[7], std::fma(v[5], c[6], v[6]));
        for (int k = 0; k < 7; ++k) {
            const float fb = p[param::dampA1].f * dampY[k];
            const float fbx = std::fma(p[param::dampB1].f, dampX[k], fb);
            w[k + 1] = std::fma(p[param::dampB0].f, x[k], fbx);
            dampX[k] = x[k];
            dampY[k] = w[k + 1];
        }
        for (int k = 0; k < kLines; ++k) {
            int32_t o = offset[k] - 4;
            if (o < 0) o += kLineBytes[k];
            offset[k] = o;
            line[k][o / 4] = w[k];
        }
    }
};

// Bit patterns, so that a zero of the wrong sign is a difference too.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// ---- slot settings away from the defaults -------------------------------------

class Settings {
public:
    explicit Settings(uint32_t seed) : noise_(seed), rng_(seed) {}

    float uniform(float lo, float hi) { return lo + (hi - lo) * (noise_.sample(0.5f) + 0.5f); }
    int32_t below(int64_t n) { return static_cast<int32_t>(rng_() % static_cast<uint64_t>(n)); }

    // Values within the slots' contracts: positions below the line's length,
    // voice 4's weights adding up to at most 1, smoother weights adding to 1.
    void apply(Rig& rig) {
        for (int k = 0; k < kLines; ++k) {
            rig.setI(param::tapDelay + k, below(int64_t{kLineBytes[k] / 4} << 16));
            rig.setI(param::lfoDepth + k, below(INT32_MAX));
            rig.setI(param::lfoRate(k), below(0x02000000) - 0x01000000);
            rig.setF(param::tapPanL + k, uniform(-1, 1));
            rig.setF(param::tapPanR + k, uniform(-1, 1));
        }
        const int32_t sine = below(INT32_MAX), saw = below(INT32_MAX - sine);
        rig.setI(param::voice4WaveSine, sine);
        rig.setI(param::voice4WaveSaw, saw);
        rig.setI(param::voice4WaveTriangle, below(INT32_MAX - sine - saw));
        const int32_t keep = 0x70000000 + below(0x0FFFFFFF);
        rig.setI(param::delaySmoothKeep, keep);
        rig.setI(param::delaySmoothIn, static_cast<int32_t>(0x80000000u - uint32_t(keep)));
        for (int c = 0; c < 7; ++c) rig.setF(param::neighbourGain + c, uniform(-0.5f, 0.5f));
        rig.setF(param::dampB0, uniform(0.6f, 1.0f));
        rig.setF(param::dampB1, uniform(-0.3f, 0.3f));
        rig.setF(param::dampA1, uniform(-0.5f, 0.5f));
        const float v7[] = {uniform(0.3f, 1), uniform(-0.4f, 0.4f), uniform(-0.2f, 0.2f),
                            uniform(-0.5f, 0.5f), uniform(-0.3f, 0.3f)};
        for (int i = 0; i < 5; ++i) rig.setF(param::voice7Eq + i, v7[i]);
        rig.setF(param::tapGain, uniform(0.2f, 1));
        rig.setF(param::inputGain, uniform(0, 1));
        rig.setF(param::dwellCoupling, uniform(0, 0.8f));
    }

    Noise noise_;
    std::mt19937 rng_;
};

// Identity output sections, so that the buffer before the Arena's first tick
// holds the voices' sums.
void flatten_output_eq(Rig& rig) {
    for (int slot : {param::outputEq1, param::outputEq2, param::outputEq3}) {
        rig.setF(slot + eq::b0, 1.0f);
        for (int c = 1; c < 5; ++c) rig.setF(slot + c, 0.0f);
    }
}

// Lines full of noise and write offsets anywhere, in module and model alike.
void fill_lines(Rig& rig, MainLoopModel& model, Settings& settings) {
    for (int k = 0; k < kLines; ++k) {
        model.line[k].resize(kLineBytes[k] / 4);
        for (int s = 0; s < kLineBytes[k] / 4; ++s) {
            model.line[k][s] = *rig.line(k, 4 * s) = settings.noise_.sample(0.5f);
        }
        model.offset[k] = 4 * settings.below(kLineBytes[k] / 4);
        rig.state()[state::combWriteOffset + k].i = model.offset[k];
        model.phase[k] = static_cast<uint32_t>(rig.params()[param::lfoPhase(k)].i);
    }
}

// Runs blocks through module and model, with set(b) changing slots before
// block b, and compares everything the main loop leaves behind.
template <class Set>
void expect_model_blocks(Rig& rig, MainLoopModel& model, int blocks, Set set) {
    TickHook hook(rig.instance());
    Block sums{};
    hook.onTick = [&](int n, int) {
        if (n != 0) return;
        const float* buffer = rig.instance().host()->audioBuffer;
        for (int s = 0; s < kSamples; ++s) sums[s] = buffer[s];
    };

    Noise input(8);
    for (int b = 0; b < blocks; ++b) {
        set(b);
        flatten_output_eq(rig);
        Block block = input.block(0.5f);
        const Block dry = block;
        float wantL[kFrames], wantR[kFrames], wantCond[kFrames];
        model.block(rig.params(), dry, wantL, wantR, wantCond);
        hook.start_block();
        rig.process(block);
        SCOPED_TRACE(::testing::Message() << "block " << b);

        for (int j = 0; j < kFrames; ++j) {
            ASSERT_EQ(bits(sums[j]), bits(wantL[j])) << "left sum, frame " << j;
            ASSERT_EQ(bits(sums[kFrames + j]), bits(wantR[j])) << "right sum, frame " << j;
            ASSERT_EQ(bits(rig.instance().stateF(state::condInput + j)), bits(wantCond[j])) << j;
        }
        for (int k = 0; k < kLines; ++k) {
            ASSERT_EQ(rig.instance().stateI(state::combWriteOffset + k), model.offset[k]) << k;
            ASSERT_EQ(static_cast<uint32_t>(rig.instance().slotI(param::lfoPhase(k))),
                      model.phase[k])
                << k;
            // Bit for bit: a line at once, the first sample that differs asserted on.
            const float* got = rig.line(k);
            const std::vector<float>& want = model.line[k];
            if (std::memcmp(got, want.data(), want.size() * sizeof(float)) != 0) {
                size_t s = 0;
                while (bits(got[s]) == bits(want[s])) ++s;
                ASSERT_EQ(bits(got[s]), bits(want[s])) << "line " << k << " sample " << s;
            }
        }
        ASSERT_EQ(rig.instance().stateI(state::voice4DelaySmooth), model.smooth);
        const float v7[] = {model.v7x1, model.v7x2, model.v7y1, model.v7y2};
        for (int h = 0; h < 4; ++h) {
            ASSERT_EQ(bits(rig.instance().stateF(state::voice7EqHist + h)), bits(v7[h])) << h;
        }
        for (int k = 0; k < 7; ++k) {
            ASSERT_EQ(bits(rig.instance().stateF(state::dampHist(k) + damp::x)),
                      bits(model.dampX[k]))
                << k;
            ASSERT_EQ(bits(rig.instance().stateF(state::dampHist(k) + damp::y)),
                      bits(model.dampY[k]))
                << k;
        }
    }
    // The run was not trivially silent.
    EXPECT_NE(sums[0], 0.0f);
}

TEST(MainLoop, VoicesAndNetworkMatchTheModelBitForBit) {
    Rig rig;
    MainLoopModel model;
    Settings settings(42);
    fill_lines(rig, model, settings);
    expect_model_blocks(rig, model, 160, [&](int b) {
        if (b % 20 == 0) settings.apply(rig);  // every slot a new value now and then
    });
    EXPECT_NE(model.smooth, 0);
}

// Every tap held still a number of whole samples back: as near as a block
// allows without reading what the block wrote (63: its first sample 64
// frames old, so the lines may be written after the loop) and one nearer,
// as far as the line allows (its length - 2) and one farther. Voice 4's
// smoother keeps nothing, so its delay is its target less one from the first
// frame on. Long enough for each of lines 0 to 3 to wrap within a block.
TEST(MainLoop, TapsAtTheEdgesOfTheBlockAndOfTheLineMatchTheModel) {
    struct Case {
        const char* name;
        int32_t (*whole)(int line);
    };
    // clang-format off
    const Case cases[] = {
        {"a block back",              [](int) { return kFrames - 1; }},
        {"a frame less than a block", [](int) { return kFrames - 2; }},
        {"the line's length - 2",     [](int k) { return kLineBytes[k] / 4 - 2; }},
        {"the line's length - 1",     [](int k) { return kLineBytes[k] / 4 - 1; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        MainLoopModel model;
        Settings settings(11);
        fill_lines(rig, model, settings);
        settings.apply(rig);
        for (int k = 0; k < kLines; ++k) {
            rig.setI(param::lfoDepth + k, 0);
            // m = pos - 1 leaves the fraction half way to the next sample
            const int32_t pos = (c.whole(k) << 16) + 0x8001;
            rig.setI(param::tapDelay + k, k == 4 ? pos + 1 : pos);
        }
        rig.setI(param::delaySmoothKeep, 0);
        rig.setI(param::delaySmoothIn, INT32_MAX);
        expect_model_blocks(rig, model, 90, [](int) {});
    }
}

// A tap whose first sample is its line's last reads the second at the line's
// start. Held still (no LFO depth), each voice but the smoothed voice 4 is
// placed there at a different frame of the first block, and voices 0 and 6
// at the same frame of the second.
TEST(MainLoop, TapsWhosePairStraddlesTheLineEndReadTheLineStart) {
    Rig rig;
    MainLoopModel model;
    Settings settings(7);
    fill_lines(rig, model, settings);
    auto straddle_at = [&](int k, int frame) {
        const int32_t size = kLineBytes[k];
        int32_t offset = model.offset[k] - 4 * frame;  // the write offset the frame starts from
        if (offset < 0) offset += size;
        const int32_t whole = (size - 4 - offset) / 4;
        rig.setI(param::lfoDepth + k, 0);
        rig.setI(param::tapDelay + k, (whole << 16) + 0x8001);  // half way to the next sample
    };
    expect_model_blocks(rig, model, 3, [&](int b) {
        if (b == 0) {
            settings.apply(rig);
            for (int k = 0; k < kLines; ++k) {
                if (k != 4) straddle_at(k, 3 + 8 * k);
            }
        } else if (b == 1) {
            straddle_at(0, 17);
            straddle_at(6, 17);
        }
    });
}

// Silent lines give +0 taps; panned by negative gains each product is -0,
// and only a sum that starts from +0 comes out +0. Output sections that pass
// a zero's sign through (b0 = 1, every other coefficient -0) show the sums.
TEST(MainLoop, SilentLinesSumToPositiveZeroWhateverThePans) {
    Rig rig;
    for (int k = 0; k < kLines; ++k) {
        rig.setF(param::tapPanL + k, -0.5f);
        rig.setF(param::tapPanR + k, -0.25f);
    }
    rig.setF(param::tapGain, 1.0f);
    rig.setF(param::inputGain, 0.0f);
    for (int slot : {param::outputEq1, param::outputEq2, param::outputEq3}) {
        rig.setF(slot + eq::b0, 1.0f);
        for (int c = 1; c < 5; ++c) rig.setF(slot + c, -0.0f);
    }
    TickHook hook(rig.instance());
    Block sums{};
    sums.fill(1.0f);
    hook.onTick = [&](int n, int) {
        if (n != 0) return;
        const float* buffer = rig.instance().host()->audioBuffer;
        for (int s = 0; s < kSamples; ++s) sums[s] = buffer[s];
    };
    hook.start_block();
    rig.process_silence();
    for (int s = 0; s < kSamples; ++s) ASSERT_EQ(bits(sums[s]), 0u) << "sample " << s;
}

}  // namespace
