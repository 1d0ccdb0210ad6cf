// Fx_SUB_Arena on the real module, driven alone through our host engine.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "arena_model.h"
#include "arena_rig.h"

namespace arena_test {
namespace {

constexpr int kFloats = kArenaMinBytes / 4;  // samples in the shortest region

// Sets the remaining coefficients away from their initial values, so that
// every term of the frame contributes.
void vary_coefficients(ArenaRig& rig) {
    rig.p(param::arenaXfade).f = 0.8f;
    rig.p(param::arenaOutGain).f = 0.9f;
    rig.p(param::arenaEarly).f = 0.3f;
    rig.p(param::arenaDry).f = 0.6f;
    rig.p(param::arenaTone1B2).f = 0.05f;
    rig.p(param::arenaTone1A2).f = -0.1f;
}

// One block of the signal through the module and through the model; the
// outputs must agree bit for bit.
void expect_block_matches(ArenaRig& rig, ArenaModel& model, const ModelCoeffs& coeffs,
                          Signal& signal, int b) {
    float module[128], reference[128];
    signal.block(module);
    for (int i = 0; i < 128; ++i) reference[i] = module[i];
    rig.run(module);
    model.block(coeffs, reference);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(bits(module[i]), bits(reference[i])) << "block " << b << " sample " << i;
    for (int k = 0; k < 15; ++k)
        ASSERT_EQ(bits(rig.s(state::arenaTap + k).f), bits(model.lastTaps()[k]))
            << "block " << b << " tap " << k;
    for (int k = 0; k < 7; ++k)
        ASSERT_EQ(bits(rig.s(state::arenaWrite + k).f), bits(model.lastWrites()[k]))
            << "block " << b << " write " << k;
}

struct ModelCase {
    const char* name;
    size_t delayBytes;
    int32_t preDelayRead;  // samples
    friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

class ArenaMatchesModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ArenaMatchesModel, OutputRegionAndPositionBitForBit) {
    ArenaRig rig(GetParam().delayBytes);
    rig.open_directly(0.7f, 1.2f);
    vary_coefficients(rig);
    rig.p(param::arenaReadAdr).i = GetParam().preDelayRead;
    const ModelCoeffs coeffs = coeffs_from(*rig.inst.params());
    ArenaModel model(rig.regionBytes());

    Signal signal(1);
    const int blocks = 2 * rig.regionBytes() / 4 / 64;  // the region goes round twice
    for (int b = 0; b < blocks; ++b) {
        expect_block_matches(rig, model, coeffs, signal, b);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(rig.s(state::arenaPos).i, model.posBytes());
    int differing = 0;
    for (size_t j = 0; j < model.region().size(); ++j)
        differing += bits(rig.regionFloats()[j]) != bits(model.region()[j]);
    EXPECT_EQ(differing, 0);
    for (int slot = param::arenaXfade; slot <= param::arenaWriteAdr + 6; ++slot)
        EXPECT_FALSE(rig.inst.gliding(slot)) << "slot " << slot;
}

INSTANTIATE_TEST_SUITE_P(Regions, ArenaMatchesModel,
                         // The table's own pre-delay offset (before its routine has run) moves the
                         // lines off the layout that initialised instances use.
                         ::testing::Values(ModelCase{"shortest", kDelayMemoryMinBytes, 19200},
                                           ModelCase{"longer", kDelayMemoryMinBytes + 4 * 1001,
                                                     19200},
                                           ModelCase{"tablePreDelay", kDelayMemoryMinBytes, 19201}),
                         [](const auto& info) { return std::string(info.param.name); });

// Glides that a test starts from inside a module call, as the host's
// services need. Each is a line over one block to the given target.
struct GlideRequest {
    int slot;
    float target;
};
GlideRequest g_glides[2];
int g_glideCount = 0;

void start_glides(FxInstance* instance, FxHost* host) {
    for (int k = 0; k < g_glideCount; ++k)
        host->rampTo(&instance->paramBlock->slot[g_glides[k].slot].f, 0, g_glides[k].target, 64.0f);
}

void glide(ArenaRig& rig, std::initializer_list<GlideRequest> requests) {
    g_glideCount = 0;
    for (const GlideRequest& r : requests) g_glides[g_glideCount++] = r;
    rig.inst.call(start_glides);
}

// The damping coefficients hold for the block at their value from its start,
// even while they glide.
TEST(ArenaSlots, DampingHoldsForTheWholeBlock) {
    ArenaRig rig;
    rig.open_directly(0.7f, 1.2f);
    vary_coefficients(rig);
    ArenaModel model(rig.regionBytes());
    Signal signal(8);
    for (int b = 0; b < 700; ++b) {
        if (b >= 600) {
            const bool up = b % 2 == 0;
            glide(rig,
                  {{param::arenaDampIn, up ? 0.9f : 0.2f}, {param::arenaDampFb, up ? 0.1f : 0.8f}});
        }
        expect_block_matches(rig, model, coeffs_from(*rig.inst.params()), signal, b);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(rig.inst.gliding(param::arenaDampIn));
}

// Every other slot is read in every frame, after that frame's rampTick: with
// the reverb closed and a unit input the output is the output level itself.
TEST(ArenaSlots, GlidedSlotsAreReadEveryFrameAfterItsTick) {
    ArenaRig rig;
    rig.p(param::arenaOutLv).f = 1.0f;
    rig.p(param::arenaDry).f = 1.0f;
    glide(rig, {{param::arenaOutLv, 2.0f}});
    float block[128];
    for (float& v : block) v = 1.0f;
    rig.run(block);
    EXPECT_GT(block[0], 1.0f);
    for (int i = 1; i < 64; ++i) {
        EXPECT_GT(block[i], block[i - 1]) << "frame " << i;
        EXPECT_EQ(block[64 + i], block[i]) << "frame " << i;
    }
}

// The position at frame 63 of a block, the read offset, and the region sample
// that the read must find (samples counted in the shortest region).
struct AddressCase {
    int32_t lastFramePos;  // bytes
    int32_t offset;        // samples
    int32_t sample;
    friend void PrintTo(const AddressCase& c, std::ostream* os) {
        *os << "pos " << c.lastFramePos << " offset " << c.offset;
    }
};

class ArenaAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ArenaAddress, PulledBackOnceAtOrBeyondTheEnd) {
    const AddressCase c = GetParam();
    ArenaRig rig;
    ASSERT_EQ(rig.regionBytes(), kArenaMinBytes);
    // Every sample holds its own index; the writes go where no read looks.
    for (int j = 0; j < kFloats; ++j) rig.regionFloats()[j] = static_cast<float>(j);
    for (int k = 0; k < 7; ++k) rig.p(param::arenaWriteAdr + k).i = 26000;
    rig.p(param::arenaReadAdr).i = c.offset;
    rig.s(state::arenaPos).i = (c.lastFramePos + 63 * 4) % kArenaMinBytes;

    float block[128] = {};
    rig.run(block);
    EXPECT_EQ(rig.s(state::arenaTap).f, static_cast<float>(c.sample));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArenaAddress,
    ::testing::Values(AddressCase{0, 0, 0},                      // frame address = base
                      AddressCase{0, kFloats - 1, kFloats - 1},  // one below the end
                      AddressCase{kArenaMinBytes - 4, 1, 0},     // exactly at the end
                      AddressCase{kArenaMinBytes - 8, 1, kFloats - 1},
                      AddressCase{kArenaMinBytes - 4, kFloats - 1, kFloats - 2},
                      AddressCase{4 * 100, kFloats - 101, kFloats - 1},
                      AddressCase{4 * 101, kFloats - 101, 0}));

struct PositionCase {
    int32_t start;
    int32_t after;  // after one block of 64 frames
    friend void PrintTo(const PositionCase& c, std::ostream* os) { *os << "from " << c.start; }
};

class ArenaPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ArenaPosition, MovesDownASamplePerFrameAndWraps) {
    ArenaRig rig;
    rig.s(state::arenaPos).i = GetParam().start;
    float block[128] = {};
    rig.run(block);
    EXPECT_EQ(rig.s(state::arenaPos).i, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArenaPosition,
                         ::testing::Values(PositionCase{0, kArenaMinBytes - 256},
                                           PositionCase{252, kArenaMinBytes - 4},
                                           PositionCase{256, 0}, PositionCase{260, 4},
                                           PositionCase{kArenaMinBytes - 4, kArenaMinBytes - 260}));

// The processed dry path alone, for an input sample, from the current slots.
float dry_path(ArenaRig& rig, float in) {
    const float xfade = rig.p(param::arenaXfade).f;
    const float wet = xfade * rig.p(param::arenaOutLv).f;
    const float passed = (1.0f - xfade) * in;
    return rig.p(param::arenaOutGain).f * std::fmaf(wet, in * rig.p(param::arenaDry).f, passed);
}

TEST(ArenaTank, SilentForThePreDelayAfterInit) {
    ArenaRig rig;
    rig.open_directly(1.0f, 1.0f);
    rig.p(param::arenaEarly).f = 1.0f;  // the pre-delay output goes straight out
    ASSERT_EQ(rig.p(param::arenaReadAdr).i, 19200);

    Signal signal(2);
    float in[128], out[128];
    for (int b = 0; b < 19200 / 64; ++b) {
        signal.block(in);
        for (int i = 0; i < 128; ++i) out[i] = in[i];
        rig.run(out);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(out[i], dry_path(rig, in[i])) << "frame " << b * 64 + (i & 63);
    }
    // Frame 19200 hears the first frame's input out of the pre-delay.
    signal.block(in);
    for (int i = 0; i < 128; ++i) out[i] = in[i];
    rig.run(out);
    EXPECT_NE(out[0], dry_path(rig, in[0]));
    EXPECT_NE(out[64], dry_path(rig, in[64]));
}

// Runs the open, recirculating Arena until its lines are full.
void fill_reverb(ArenaRig& rig, Signal& signal) {
    float block[128];
    for (int b = 0; b < 1000; ++b) {
        signal.block(block);
        rig.run(block);
    }
}

struct GateCase {
    const char* name;
    float open;
    float xfade;
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class ArenaGate : public ::testing::TestWithParam<GateCase> {};

// arenaOpen = 0 leaves the dry path; arenaXfade = 0 leaves outGain · input.
TEST_P(ArenaGate, ReverbUnheard) {
    ArenaRig rig;
    rig.open_directly(0.9f, 1.3f);
    vary_coefficients(rig);
    Signal signal(3);
    fill_reverb(rig, signal);

    rig.p(param::arenaOpen).f = GetParam().open;
    rig.p(param::arenaXfade).f = GetParam().xfade;
    float in[128], out[128];
    bool reverbHeld = false;
    for (int b = 0; b < 200; ++b) {
        signal.block(in);
        for (int i = 0; i < 128; ++i) out[i] = in[i];
        rig.run(out);
        reverbHeld |= rig.s(state::arenaTap + 7).f != 0.0f;
        for (int i = 0; i < 128; ++i) ASSERT_EQ(out[i], dry_path(rig, in[i])) << "block " << b;
    }
    EXPECT_TRUE(reverbHeld);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArenaGate,
                         ::testing::Values(GateCase{"closed", 0.0f, 0.75f},
                                           GateCase{"no_crossfade", 1.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArenaGate, NoCrossfadeIsOutGainTimesInput) {
    ArenaRig rig;
    rig.open_directly(0.9f, 1.3f);
    vary_coefficients(rig);
    Signal signal(4);
    fill_reverb(rig, signal);
    rig.p(param::arenaXfade).f = 0.0f;
    float in[128], out[128];
    signal.block(in);
    for (int i = 0; i < 128; ++i) out[i] = in[i];
    rig.run(out);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(out[i], 0.9f * in[i]);
}

// After a mute nothing enters or recirculates: with the gate held open, the
// reverb part dies away once the lines have emptied, leaving the dry path.
TEST(ArenaBlockMute, ReverbDiesAwayOnceTheLinesHaveEmptied) {
    ArenaRig rig;
    rig.open_directly(0.9f, 1.3f);
    Signal signal(10);
    fill_reverb(rig, signal);
    rig.inst.call(routine("Fx_SUB_Arena_tapmuteMute"));
    rig.p(param::arenaOpen).f = 1.0f;

    float in[128], out[128];
    bool heardAfterMute = false;
    for (int b = 0; b < kFloats / 64 + 20; ++b) {
        signal.block(in);
        for (int i = 0; i < 128; ++i) out[i] = in[i];
        rig.run(out);
        for (int i = 0; i < 128; ++i) heardAfterMute |= out[i] != dry_path(rig, in[i]);
    }
    EXPECT_TRUE(heardAfterMute);  // the tail was still there at first
    for (int b = 0; b < 100; ++b) {
        signal.block(in);
        for (int i = 0; i < 128; ++i) out[i] = in[i];
        rig.run(out);
        // The shelf's feedback rounds its last denormals up into a limit
        // cycle of a few units of 2^-149, so "away" is below 1e-40.
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(out[i], dry_path(rig, in[i]), 1e-40f) << "block " << b;
    }
}

// The shortest region ends at the engine's guard page: a read or write past
// it faults, and one before it would show in the comb lines' memory.
TEST(ArenaRegion, ShortestRegionStaysInsideForAWholeCycle) {
    ArenaRig rig(kDelayMemoryMinBytes);
    ASSERT_EQ(rig.regionBytes(), kArenaMinBytes);
    for (int32_t j = 0; j < kCombRegionBytes; ++j) rig.inst.delayBase()[j] = 0xA5;
    rig.open_directly(1.0f, 1.0f);
    rig.p(param::arenaEarly).f = 0.5f;

    Signal signal(5);
    float block[128];
    const int blocks = kFloats / 64 + 2;  // every position at least once
    for (int b = 0; b < blocks; ++b) {
        signal.block(block);
        rig.run(block);
    }
    int touched = 0;
    for (int32_t j = 0; j < kCombRegionBytes; ++j) touched += rig.inst.delayBase()[j] != 0xA5;
    EXPECT_EQ(touched, 0);
    EXPECT_NE(rig.regionFloats()[0], 0.0f);  // the tank did run
}

struct ShortCase {
    const char* name;
    size_t delayBytes;
    int32_t trim;  // bytes left out at the region's start
    friend void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }
};

class ArenaRefusesRegion : public ::testing::TestWithParam<ShortCase> {};

// A region too small for the largest offset, or not whole floats, is refused:
// the block and the instance stay as they were.
TEST_P(ArenaRefusesRegion, LeavesEverythingUntouched) {
    const ShortCase c = GetParam();
    ArenaRig rig(c.delayBytes);
    rig.open_directly(1.0f, 1.0f);
    uint8_t* base = rig.regionBase() + c.trim;
    store_pointer(rig.inst.params(), param::arenaBase, base);
    rig.p(param::arenaSize).i =
        static_cast<int32_t>(rig.inst.delayBase() + rig.inst.delaySize() - base);
    ASSERT_TRUE(rig.p(param::arenaSize).i < kArenaMinBytes || rig.p(param::arenaSize).i % 4 != 0);
    const FxStateBlock before = *rig.inst.state();

    Signal signal(6);
    float in[128], out[128];
    signal.block(in);
    for (int i = 0; i < 128; ++i) out[i] = in[i];
    rig.run(out);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(bits(out[i]), bits(in[i]));
    for (int k = 0; k < state::kCount; ++k)
        EXPECT_EQ(rig.inst.state()->slot[k].u, before.slot[k].u) << "state " << k;
    size_t written = 0;
    for (size_t j = kCombRegionBytes; j < rig.inst.delaySize(); ++j)
        written += rig.inst.delayBase()[j] != 0;
    EXPECT_EQ(written, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArenaRefusesRegion,
                         ::testing::Values(ShortCase{"one_float_short", kDelayMemoryMinBytes, 4},
                                           ShortCase{"not_whole_floats", kDelayMemoryMinBytes + 4,
                                                     2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole instance at the shortest delay memory: switched on, the Arena
// opens after its delay and recirculates, runs once in every block, and stays
// inside the region that the block routine hands it (the guard page behind it
// faults otherwise).
TEST(ArenaInInstance, OpensAfterSwitchOnAndRunsEveryBlock) {
    spindrift::Instance inst(module());
    std::array<int32_t, 8> values;
    for (int n = 0; n < 8; ++n) values[n] = module().desc(n).defaultValue;
    values[0] = 1;
    inst.start(values);

    Signal signal(9);
    float block[128];
    bool finite = true;
    const int blocks = 2 * kFloats / 64;  // past the reopen, round the region
    for (int b = 0; b < blocks; ++b) {
        signal.block(block);
        inst.process(block);
        for (float v : block) finite &= std::isfinite(v);
    }
    EXPECT_TRUE(finite);
    EXPECT_EQ(inst.slotI(param::arenaSize), kArenaMinBytes);
    const int64_t moved = static_cast<int64_t>(inst.framesProcessed()) * 4 % kArenaMinBytes;
    EXPECT_EQ(inst.stateI(state::arenaPos), (kArenaMinBytes - moved) % kArenaMinBytes);
    EXPECT_EQ(inst.slotF(param::arenaOpen), 1.0f);
    for (int k = 0; k < 4; ++k) EXPECT_LT(inst.slotF(param::arenaDecay + k), 0.0f) << k;
    EXPECT_NE(inst.stateF(state::arenaDampZ), 0.0f);
}

}  // namespace
}  // namespace arena_test
