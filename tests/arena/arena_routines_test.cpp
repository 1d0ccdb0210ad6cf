// The Arena's setting, switching and initialising routines on the real
// module: the slots they leave and the host calls they make, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arena_rig.h"

namespace arena_test {
namespace {

using Calls = std::vector<std::string>;

// The texts the engine records, built from the values the Arena must pass.
std::string hex(uint32_t v) {
    // Sixteen bytes hold the prefix, eight digits and the terminator, 11 characters in all.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}
std::string hexf(float v) { return hex(bits(v)); }
std::string ptr(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Rates, times and targets are kept as bit patterns because the expected texts show floats as raw
// hex. A match is therefore exact to the last bit.
constexpr uint32_t kRate = 0x3AE38E38;
constexpr uint32_t kOutLvRate = 0x3A638E2F;
constexpr uint32_t kTime768 = 0x44400000;

std::string ramp_to(int slot, uint32_t target) {
    return "rampTo(slot " + std::to_string(slot) + ", 0, " + hex(target) + ", " + hex(kTime768) +
           ")";
}
// The default rate serves every glide by rate in these tests except the output level's, which
// passes kOutLvRate.
std::string ramp_rate(int slot, uint32_t target, uint32_t rate = kRate) {
    return "rampRate(slot " + std::to_string(slot) + ", 0, " + hex(target) + ", " + hex(rate) + ")";
}
std::string host_busy(int result) { return "hostBusy() -> " + std::to_string(result); }
std::string instance_busy(uint32_t id, int result) {
    return "instanceBusy(" + std::to_string(id) + ") -> " + std::to_string(result);
}
// The source address is part of the text, so a copy of equal data from another table would not
// match.
std::string copy_mem(int slot, const void* src, int bytes) {
    return "copyMem(slot " + std::to_string(slot) + ", " + ptr(src) + ", " + std::to_string(bytes) +
           ")";
}
std::string fill_mem(const void* dst, int bytes) {
    return "fillMem(" + ptr(dst) + ", 0, " + std::to_string(bytes) + ")";
}
// The returned value is part of the text as well, so a test has to know the curve's result before
// it can build its expected calls.
std::string map_curve(int steps, int kind, int index, float top, float bottom, float result) {
    return "mapCurve(" + std::to_string(steps) + ", " + std::to_string(kind) + ", " +
           std::to_string(index) + ", " + hexf(top) + ", " + hexf(bottom) + ") -> " + hexf(result);
}

constexpr uint32_t kOne = 0x3F800000;

// The Arena's slots, arenaXfade to arenaWriteAdr[6].
constexpr int kArenaSlotCount = param::arenaWriteAdr + 7 - param::arenaXfade;

// The slots' contents as the Arena's tables and routines define them.
constexpr int32_t kReadAdr[15] = {19201, 21525, 23211, 32069, 40144, 47660, 53411, 24558,
                                  24905, 33128, 33369, 40930, 40930, 47807, 47807};
// A read offset minus the write offset of the same line is its delay in samples: the first
// diffuser is written at 19202 and read at 21525, which makes 2323.
constexpr int32_t kWriteAdr[7] = {0, 19202, 21527, 23213, 32070, 40145, 47661};
// Entry k lands in slot arenaInGain + k. The tank input, diffuser feedback, decay and mix entries
// are 0, so the tank stays silent until other routines raise them.
constexpr uint32_t kInitTbl[30] = {0x40000000, 0x3ffb4818, 0xbffb4818, 0x3f77c1ae, kOne,       0, 0,
                                   0,          0,          kOne,       0,          0x3f6001c0, 0, 0,
                                   kOne,       0x3ec00180, 0x3f0d98db, 0x3ee4ce49, 0,          0, 0,
                                   0,          0,          0x3e800100, 0x3e800100, kOne,       0, 0,
                                   0,          kOne};
// The first four entries are the comb decays, the fifth is arenaDiffFf and the sixth arenaDiffFb.
// The last two differ only in the sign bit.
constexpr uint32_t kDecayTbl[6] = {0xbf34bb69, 0xbf3a5d75, 0xbf3e837d,
                                   0xbf4c3598, 0x3f1f3b3e, 0xbf1f3b3e};
// These three go to B0, B1 and A1 of the first tone filter, whose B2 and A2 keep the values from
// the initial table. The second tone filter's three values fill adjacent slots.
constexpr uint32_t kTone1Tbl[3] = {0x3ddf335c, 0x3ddf335c, 0x3f312e21};
constexpr uint32_t kTone2Tbl[3] = {0x3faea964, 0xbf90e129, 0x3f446f8b};

constexpr uint32_t kPattern = 0x5A5A0000;

// An instance whose Arena routines are called one by one, its slots first
// filled with a pattern that no routine writes.
struct RoutineRig {
    // The instance is deliberately left without init, so whatever differs from the pattern
    // afterwards was written by the routine under test. Adding the index gives each slot its own
    // value, and the state slots start 0x1000 higher to tell them from parameters.
    RoutineRig() : inst(module()) {
        for (int k = 0; k < param::kCount; ++k) inst.params()->slot[k].u = kPattern + k;
        for (int k = 0; k < state::kCount; ++k) inst.state()->slot[k].u = kPattern + 0x1000 + k;
    }
    // The log is cleared first, so calls from an earlier run or from curve() do not appear in the
    // result.
    Calls run(const char* name) {
        inst.recordCalls(true);
        inst.clearCalls();
        inst.call(routine(name));
        inst.recordCalls(false);
        return service_calls(inst);
    }
    uint32_t slot(int k) { return inst.params()->slot[k].u; }
    uint32_t id() { return inst.record()->instanceId; }
    // Expected levels come from the same host function the module calls. The tests thus check the
    // arguments and the use of the result, not the shape of the curve.
    float curve(int steps, int kind, int index, float top, float bottom) {
        return inst.host()->mapCurve(steps, kind, index, top, bottom);
    }

    spindrift::Instance inst;
};

// The slots a routine changed, by comparing with a copy from before.
std::vector<int> changed_slots(const FxParamBlock& before, const FxParamBlock& after) {
    // Slots are compared as bits and listed in ascending order. A slot rewritten with the value it
    // already had does not show up.
    std::vector<int> out;
    for (int k = 0; k < param::kCount; ++k)
        if (before.slot[k].u != after.slot[k].u) out.push_back(k);
    return out;
}

TEST(ArenaTables, HoldTheirValuesBitForBit) {
    const int32_t* read = sym<const int32_t>("Fx_SUB_Arena_Read_Adr_tbl");
    const int32_t* write = sym<const int32_t>("Fx_SUB_Arena_Write_Adr_tbl");
    const uint32_t* init = sym<const uint32_t>("Fx_SUB_Arena_init_tbl");
    const uint32_t* decay = sym<const uint32_t>("Fx_SUB_Arena_decay_tbl");
    const uint32_t* tone1 = sym<const uint32_t>("Fx_SUB_Arena_tone1_tbl");
    const uint32_t* tone2 = sym<const uint32_t>("Fx_SUB_Arena_tone2_tbl");
    for (int k = 0; k < 15; ++k) EXPECT_EQ(read[k], kReadAdr[k]) << k;
    for (int k = 0; k < 7; ++k) EXPECT_EQ(write[k], kWriteAdr[k]) << k;
    for (int k = 0; k < 30; ++k) EXPECT_EQ(init[k], kInitTbl[k]) << k;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(decay[k], kDecayTbl[k]) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tone1[k], kTone1Tbl[k]) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tone2[k], kTone2Tbl[k]) << k;
}

// The order matters where calls touch the same slots: the tables are copied first, then the
// pre-delay, tone and level steps replace or glide some of the copied values. The pre-delay step
// accounts for the two guarded tank input glides, to 0 and back to 1.
TEST(ArenaInit, CallsInOrder) {
    RoutineRig rig;
    const float mix = rig.curve(101, 5, 59, 1.0f, 0.0f);
    const float outLv = rig.curve(151, 0, 100, 1.5f, 0.0f);
    FxSlot* s = rig.inst.state()->slot;
    const Calls expected = {
        copy_mem(param::arenaReadAdr, sym<const void>("Fx_SUB_Arena_Read_Adr_tbl"), 60),
        copy_mem(param::arenaInGain, sym<const void>("Fx_SUB_Arena_init_tbl"), 120),
        copy_mem(param::arenaWriteAdr, sym<const void>("Fx_SUB_Arena_Write_Adr_tbl"), 28),
        fill_mem(&s[state::arenaTap], 96),
        fill_mem(&s[state::arenaHpfX1], 64),
        host_busy(0),
        instance_busy(rig.id(), 0),
        ramp_rate(param::arenaTankIn, 0),
        host_busy(0),
        instance_busy(rig.id(), 0),
        ramp_rate(param::arenaTankIn, kOne),
        copy_mem(param::arenaTone2B0, sym<const void>("Fx_SUB_Arena_tone2_tbl"), 12),
        map_curve(101, 5, 59, 1.0f, 0.0f, mix),
        ramp_to(param::arenaMix, bits(mix)),
        map_curve(151, 0, 100, 1.5f, 0.0f, outLv),
        ramp_rate(param::arenaOutLv, bits(outLv), kOutLvRate),
    };
    EXPECT_EQ(rig.run("Fx_SUB_Arena_init"), expected);
}

TEST(ArenaInit, FillsTheArenaSlotsAndClearsItsState) {
    RoutineRig rig;
    rig.run("Fx_SUB_Arena_init");

    // Slot by slot, arenaXfade to arenaWriteAdr[6], before any glide has moved.
    std::vector<uint32_t> expected = {kOne, 0, kOne, 0, kOne};
    // The table holds 19201 for the first read offset, but the pre-delay step replaces it with
    // 19200, so the loop below starts at 1.
    expected.push_back(19200);
    for (int k = 1; k < 15; ++k) expected.push_back(static_cast<uint32_t>(kReadAdr[k]));
    for (uint32_t v : kInitTbl) expected.push_back(v);
    for (int32_t v : kWriteAdr) expected.push_back(static_cast<uint32_t>(v));
    // Subtracting arenaXfade turns a slot number into an index of this list. The tone values
    // overwrite the initial table's because the tone step runs after that copy.
    expected[param::arenaTone1B0 - param::arenaXfade] = kTone1Tbl[0];
    expected[param::arenaTone1B1 - param::arenaXfade] = kTone1Tbl[1];
    expected[param::arenaTone1A1 - param::arenaXfade] = kTone1Tbl[2];
    for (int k = 0; k < 3; ++k)
        expected[param::arenaTone2B0 + k - param::arenaXfade] = kTone2Tbl[k];
    ASSERT_EQ(expected.size(), static_cast<size_t>(kArenaSlotCount));
    // No block has been processed, so the tank input, mix and output level still hold 0 here
    // although their glides have been started.
    for (size_t k = 0; k < expected.size(); ++k) {
        const int slot = param::arenaXfade + static_cast<int>(k);
        EXPECT_EQ(rig.slot(slot), expected[k]) << "slot " << slot;
    }
    // Glides under way: tank input to 1, mix and output level to their curves.
    EXPECT_EQ(rig.inst.glideTarget(param::arenaTankIn), 1.0f);
    EXPECT_TRUE(rig.inst.gliding(param::arenaMix));
    EXPECT_TRUE(rig.inst.gliding(param::arenaOutLv));

    for (int k = 0; k < param::kCount; ++k) {
        // Everything outside the Arena's range must still hold its pattern, which catches a copy
        // that is too long or starts at the wrong slot.
        if (k >= param::arenaXfade && k < param::arenaXfade + kArenaSlotCount) continue;
        EXPECT_EQ(rig.slot(k), kPattern + k) << "slot " << k;
    }
    for (int k = 0; k < state::kCount; ++k) {
        // The range includes both ends. The two fills cover 96 and 64 bytes, that is 24 and 16
        // slots of four bytes.
        const bool arena = k >= state::arenaTap && k <= state::arenaTone2RY1;
        EXPECT_EQ(rig.inst.state()->slot[k].u, arena ? 0u : kPattern + 0x1000 + k) << "state " << k;
    }
}

// The whole initialiser ends with the Arena's: its slots are in place after it.
TEST(ArenaInit, LastStepOfTheInstanceInitialiser) {
    spindrift::Instance inst(module());
    inst.init();
    EXPECT_EQ(inst.slotI(param::arenaReadAdr), 19200);
    // Initialising leaves the decays at 0 with no glide started, so the combs do not recirculate
    // until a decay or reopen routine runs.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(inst.slotBits(param::arenaDecay + k), 0u);
        EXPECT_FALSE(inst.gliding(param::arenaDecay + k)) << k;
    }
    EXPECT_EQ(inst.slotBits(param::arenaDampIn), 0x3f0d98dbu);
    EXPECT_EQ(inst.slotBits(param::arenaOpen), 0u);
    EXPECT_EQ(inst.slotBits(param::arenaXfade), kOne);
}

struct BusyCase {
    const char* name;
    bool hostBusy;
    bool instanceBusy;
    // GoogleTest finds this function by argument lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }
};

const BusyCase kBusyCases[] = {{"free", false, false},
                               {"host_busy", true, false},
                               {"instance_busy", false, true},
                               {"both_busy", true, true}};

// The guard's queries: instanceBusy only when hostBusy said 0.
Calls guard(const BusyCase& c, uint32_t id) {
    // A busy host ends the guard early, so both_busy expects the same single query as host_busy.
    if (c.hostBusy) return {host_busy(1)};
    return {host_busy(0), instance_busy(id, c.instanceBusy ? 1 : 0)};
}
bool busy(const BusyCase& c) { return c.hostBusy || c.instanceBusy; }

Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// GoogleTest builds a new fixture for each case, so every test starts from a freshly patterned rig
// with the busy flags set before the routine runs.
class ArenaGuarded : public ::testing::TestWithParam<BusyCase> {
protected:
    RoutineRig rig;
    void SetUp() override {
        rig.inst.setHostBusy(GetParam().hostBusy);
        rig.inst.setInstanceBusy(GetParam().instanceBusy);
    }
};

// Each of the two glides has its own guard. A free instance makes six calls, a busy instance four
// and a busy host two, yet the read offset is written in all of them.
TEST_P(ArenaGuarded, PreDelaySetsTheOffsetWhateverTheGuards) {
    const BusyCase c = GetParam();
    const FxParamBlock before = *rig.inst.params();
    Calls expected = guard(c, rig.id());
    if (!busy(c)) expected.push_back(ramp_rate(param::arenaTankIn, 0));
    expected = expected + guard(c, rig.id());
    if (!busy(c)) expected.push_back(ramp_rate(param::arenaTankIn, kOne));

    EXPECT_EQ(rig.run("Fx_SUB_Arena_predly_edit"), expected);
    EXPECT_EQ(changed_slots(before, *rig.inst.params()), std::vector<int>{param::arenaReadAdr});
    EXPECT_EQ(rig.inst.slotI(param::arenaReadAdr), 19200);
}

// The order is that of the calls, not of the table: entries 4 and 5 for the diffusers come before
// the four decays.
Calls decay_glides() {
    return {ramp_rate(param::arenaDiffFf, kDecayTbl[4]),
            ramp_rate(param::arenaDiffFb, kDecayTbl[5]),
            ramp_rate(param::arenaDecay + 0, kDecayTbl[0]),
            ramp_rate(param::arenaDecay + 1, kDecayTbl[1]),
            ramp_rate(param::arenaDecay + 2, kDecayTbl[2]),
            ramp_rate(param::arenaDecay + 3, kDecayTbl[3])};
}

// Both names run on the same rig, so the second starts with the first one's glides under way.
// Slots still count as unchanged because a glide moves them only when blocks are processed.
TEST_P(ArenaGuarded, DecaySetAndItsForwarderGlideOnlyWhenNotBusy) {
    const BusyCase c = GetParam();
    const Calls expected = guard(c, rig.id()) + (busy(c) ? Calls{} : decay_glides());
    for (const char* name : {"Fx_SUB_Arena_decay_set", "Fx_SUB_Arena_decay_edit"}) {
        const FxParamBlock before = *rig.inst.params();
        EXPECT_EQ(rig.run(name), expected) << name;
        EXPECT_EQ(changed_slots(before, *rig.inst.params()), std::vector<int>{}) << name;
        EXPECT_EQ(rig.inst.gliding(param::arenaDecay + 3), !busy(c)) << name;
    }
}

// The gate and tank input glides come before the guard and do not depend on it. A free instance
// therefore makes 2 + 2 + 6 = 10 calls, a busy host only three.
TEST_P(ArenaGuarded, ReopenOpensTheGateAlwaysAndTheDecayWhenNotBusy) {
    const BusyCase c = GetParam();
    const Calls expected =
        Calls{ramp_to(param::arenaOpen, kOne), ramp_rate(param::arenaTankIn, kOne)} +
        guard(c, rig.id()) + (busy(c) ? Calls{} : decay_glides());
    EXPECT_EQ(rig.run("Fx_SUB_Arena_onf_aft"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArenaGuarded, ::testing::ValuesIn(kBusyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the second tone filter is set through a host copy. The first one's three slots change
// without a recorded call, so comparing the slots is the only check on them.
TEST(ArenaTone, SetsOnlyTheToneAndShelfCoefficients) {
    RoutineRig rig;
    const FxParamBlock before = *rig.inst.params();
    EXPECT_EQ(rig.run("Fx_SUB_Arena_tone_edit"),
              Calls{copy_mem(param::arenaTone2B0, sym<const void>("Fx_SUB_Arena_tone2_tbl"), 12)});
    EXPECT_EQ(changed_slots(before, *rig.inst.params()),
              (std::vector<int>{param::arenaTone1B0, param::arenaTone1B1, param::arenaTone1A1,
                                param::arenaTone2B0, param::arenaTone2B1, param::arenaTone2A1}));
    EXPECT_EQ(rig.slot(param::arenaTone1B0), kTone1Tbl[0]);
    EXPECT_EQ(rig.slot(param::arenaTone1B1), kTone1Tbl[1]);
    EXPECT_EQ(rig.slot(param::arenaTone1A1), kTone1Tbl[2]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rig.slot(param::arenaTone2B0 + k), kTone2Tbl[k]);
}

// The two levels glide differently: mix uses rampTo with a time, output level rampRate with its
// own rate. Neither slot jumps, as the empty change list shows.
TEST(ArenaLevels, MixAndOutputLevelGlideToTheirCurves) {
    RoutineRig rig;
    const float mix = rig.curve(101, 5, 59, 1.0f, 0.0f);
    const float outLv = rig.curve(151, 0, 100, 1.5f, 0.0f);
    const FxParamBlock before = *rig.inst.params();
    EXPECT_EQ(rig.run("Fx_SUB_Arena_mix_edit"),
              (Calls{map_curve(101, 5, 59, 1.0f, 0.0f, mix), ramp_to(param::arenaMix, bits(mix))}));
    EXPECT_EQ(rig.run("Fx_SUB_Arena_outLv_edit"),
              (Calls{map_curve(151, 0, 100, 1.5f, 0.0f, outLv),
                     ramp_rate(param::arenaOutLv, bits(outLv), kOutLvRate)}));
    EXPECT_EQ(changed_slots(before, *rig.inst.params()), std::vector<int>{});
}

TEST(ArenaMute, ClosesTheGateAsAGlideAndStopsTheTankAtOnce) {
    RoutineRig rig;
    const FxParamBlock before = *rig.inst.params();
    EXPECT_EQ(rig.run("Fx_SUB_Arena_tapmuteMute"), Calls{ramp_to(param::arenaOpen, 0)});
    // Keep this list in ascending slot order, since it is compared with the output of
    // changed_slots. The gate is absent because its slot does not move before a block runs.
    const std::vector<int> zeroed = {
        param::arenaTankIn,    param::arenaDiffFb,    param::arenaDiffFf,   param::arenaDecay + 0,
        param::arenaDecay + 1, param::arenaDecay + 2, param::arenaDecay + 3};
    EXPECT_EQ(changed_slots(before, *rig.inst.params()), zeroed);
    for (int slot : zeroed) EXPECT_EQ(rig.slot(slot), 0u) << "slot " << slot;
    EXPECT_EQ(rig.inst.glideTarget(param::arenaOpen), 0.0f);
    EXPECT_TRUE(rig.inst.gliding(param::arenaOpen));
}

// The routine runs twice to show that it keeps no on or off state and does not merge requests:
// each call posts its own reopen, and no slot changes until one runs.
TEST(ArenaSwitch, PostsTheReopenWhicheverWay) {
    RoutineRig rig;
    const FxParamBlock before = *rig.inst.params();
    const std::string post = "postDelayedHost(Fx_SUB_Arena_onf_aft, 780, " +
                             std::to_string(rig.id()) + ", " + ptr(rig.inst.host()) + ")";
    EXPECT_EQ(rig.run("Fx_SUB_Arena_onf"), Calls{post});
    EXPECT_EQ(rig.run("Fx_SUB_Arena_onf"), Calls{post});
    EXPECT_EQ(rig.inst.pendingPosts(), 2u);
    EXPECT_EQ(changed_slots(before, *rig.inst.params()), std::vector<int>{});
}

// Runs blocks until the posted routines have run and the glides they
// started have arrived.
void run_posts_and_glides(spindrift::Instance& inst) {
    // The limit of 2000 blocks turns a post that never runs into a failure instead of an endless
    // loop. The 20 blocks after it give the glides time to land, which the exact comparisons in
    // the caller rely on.
    float block[128] = {};
    for (int b = 0; b < 2000 && inst.pendingPosts() > 0; ++b) inst.process(block);
    ASSERT_EQ(inst.pendingPosts(), 0u);
    for (int b = 0; b < 20; ++b) inst.process(block);
}

struct PendingCase {
    const char* name;
    bool busyWhenItRuns;
    friend void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }
};

class ArenaMuteWhileReopenPending : public ::testing::TestWithParam<PendingCase> {};

// A mute while the reopen is pending is undone when it runs, except for the
// guarded decay: a busy reopen leaves the tank without recirculation.
TEST_P(ArenaMuteWhileReopenPending, ReopenRunsLater) {
    spindrift::Instance inst(module());
    inst.init();
    // The reopen is posted before the mute and no block runs in between, so the mute acts first
    // and the reopen later works on the slots it zeroed.
    inst.call(routine("Fx_SUB_Arena_onf"));
    inst.call(routine("Fx_SUB_Arena_tapmuteMute"));
    // The flag is set only now so that it affects the posted reopen and not the initialiser.
    inst.setInstanceBusy(GetParam().busyWhenItRuns);
    run_posts_and_glides(inst);

    // The gate and tank input return to 1 in both cases, because the reopen starts those glides
    // without asking whether the instance is busy.
    EXPECT_EQ(inst.slotF(param::arenaOpen), 1.0f);
    EXPECT_EQ(inst.slotF(param::arenaTankIn), 1.0f);
    const bool busy = GetParam().busyWhenItRuns;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(inst.slotBits(param::arenaDecay + k), busy ? 0u : kDecayTbl[k]) << k;
    // When busy, the zeros left by the mute stay in place, as the reopen skips all six guarded
    // glides.
    EXPECT_EQ(inst.slotBits(param::arenaDiffFf), busy ? 0u : kDecayTbl[4]);
    EXPECT_EQ(inst.slotBits(param::arenaDiffFb), busy ? 0u : kDecayTbl[5]);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArenaMuteWhileReopenPending,
                         ::testing::Values(PendingCase{"free", false}, PendingCase{"busy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arena_test
