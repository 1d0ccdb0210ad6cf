// The user's parameter values, the edit routines they trigger, getParam's
// answers, the busy flags, notifyOff, outputFader and start().
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "probe.h"

namespace {

using probe::Instance;
using probe::Probe;

// Each edit routine's index, with getParam's answers while it ran.
struct Edit {
    int index;
    std::array<int32_t, 8> seen;
};
// Both logs live at file scope because the hooks are plain function pointers and can carry no
// state of their own; SetUp() empties them before each test.
std::vector<Edit> g_edits;
std::vector<std::string> g_param_events;

std::array<int32_t, 8> ask_all(FxInstance* i, FxHost* h) {
    std::array<int32_t, 8> v{};
    for (int n = 0; n < 8; ++n) v[n] = h->getParam(i->instanceId, n);
    return v;
}

// Asks getParam from inside the edit routine, so the snapshot shows whether the new value was
// already stored when the routine ran.
void log_edit(int index, FxInstance* i, FxHost* h) {
    g_edits.push_back({index, ask_all(i, h)});
    g_param_events.push_back("edit " + std::to_string(index));
}

class Params : public ::testing::Test {
protected:
    void SetUp() override {
        g_edits.clear();
        g_param_events.clear();
        p.editHook = log_edit;
    }
    Probe p;
    // Declared after `p`, so it is built from a loaded module and destroyed before that module
    // goes.
    Instance inst{p.module};
};

// In parameter index order: index 0 is On/Off, index 3 the dwell (75), index 5 the wet mix (60).
constexpr std::array<int32_t, 8> kDefaults = {0, 0, 0, 75, 100, 60, 0, 1};

TEST_F(Params, StartWithTheDescriptorsDefaultsAndGetParamAnswersThem) {
    // Static because a lambda that becomes a plain function pointer cannot capture; the other
    // tests pass results out of their callbacks the same way.
    static std::array<int32_t, 8> s_seen;
    inst.call([](FxInstance* i, FxHost* h) { s_seen = ask_all(i, h); });
    EXPECT_EQ(s_seen, kDefaults);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(inst.param(n), kDefaults[n]);
}

TEST_F(Params, AChangedValueIsStoredThenItsEditRoutineRuns) {
    inst.setParam(fxparam::kDwell, 40);
    ASSERT_EQ(g_edits.size(), 1u);
    EXPECT_EQ(g_edits[0].index, fxparam::kDwell);
    EXPECT_EQ(g_edits[0].seen[fxparam::kDwell], 40);
    // The same value again: the count must stay at 1. The next step needs a value that differs
    // from the default for the same reason.
    inst.setParam(fxparam::kDwell, 40);
    EXPECT_EQ(g_edits.size(), 1u) << "an unchanged value calls nothing";
    inst.setParam(fxparam::kTrail, 0);
    ASSERT_EQ(g_edits.size(), 2u);
    EXPECT_EQ(g_edits[1].index, fxparam::kTrail);
}

struct ClampCase {
    int index;
    int32_t set, stored;
};

TEST_F(Params, ValuesAreHeldWithinTheDescriptorsRange) {
    for (const ClampCase c :
         {ClampCase{fxparam::kDwell, 150, 100}, ClampCase{fxparam::kMode, -1, 0},
          ClampCase{fxparam::kMode, 3, 2}, ClampCase{fxparam::kOnOff, 7, 1}}) {
        // The dwell case has to come first: 150 is held at 100, which differs from the default 75,
        // so an edit runs and g_edits is not empty when back() is read.
        inst.setParam(c.index, c.set);
        EXPECT_EQ(inst.param(c.index), c.stored) << c.index << " " << c.set;
        // If the clamped value equals the one already held, no edit runs and back() is an earlier
        // edit's snapshot, which still shows the held value.
        EXPECT_EQ(g_edits.back().seen[c.index], c.stored);
    }
}

TEST_F(Params, TheEntryRecordsValueCallsNothing) {
    static int s_inits;
    s_inits = 0;
    p.initHook = [](FxInstance*, FxHost*) { ++s_inits; };
    inst.setParam(fxparam::kEntry, 5);
    EXPECT_EQ(s_inits, 0);
    EXPECT_TRUE(g_edits.empty());
    // Index 8 is one past the last parameter. Setting it throws, whereas a module that asks
    // getParam for it gets 0.
    EXPECT_THROW(inst.setParam(8, 1), spindrift::EngineError);
}

TEST_F(Params, QuietStoresCallNothingAndCallEditCallsAtOnce) {
    inst.setParamQuietly(fxparam::kGain, 10);
    EXPECT_TRUE(g_edits.empty());
    // The quiet store left the value at 10 without a call, so the routine run here by hand must
    // already see 10.
    inst.callEdit(fxparam::kGain);
    ASSERT_EQ(g_edits.size(), 1u);
    EXPECT_EQ(g_edits[0].seen[fxparam::kGain], 10);
}

TEST_F(Params, GetParamAnswersForTheInstanceNamed) {
    Instance other{p.module};
    other.setParamQuietly(fxparam::kWetMix, 11);
    static uint32_t s_other;
    static std::array<int32_t, 3> s_seen;
    s_other = other.id();
    inst.call([](FxInstance* i, FxHost* h) {
        // Three answers: the other instance's quietly stored 11, this instance's untouched default
        // 60, and 0 for an index out of range.
        s_seen = {h->getParam(s_other, fxparam::kWetMix),
                  h->getParam(i->instanceId, fxparam::kWetMix), h->getParam(i->instanceId, 8)};
    });
    EXPECT_EQ(s_seen, (std::array<int32_t, 3>{11, 60, 0}));
}

TEST_F(Params, BusyFlagsAnswerPerInstance) {
    Instance other{p.module};
    static uint32_t s_other;
    static std::array<int32_t, 3> s_seen;
    s_other = other.id();
    auto ask = [] {
        // The unary plus turns the lambda into the plain function pointer that call() is given. It
        // can use s_seen and s_other without a capture because they are static.
        return +[](FxInstance* i, FxHost* h) {
            s_seen = {h->hostBusy(), h->instanceBusy(i->instanceId), h->instanceBusy(s_other)};
        };
    };
    inst.call(ask());
    EXPECT_EQ(s_seen, (std::array<int32_t, 3>{0, 0, 0}));
    inst.setHostBusy(true);
    inst.call(ask());
    EXPECT_EQ(s_seen, (std::array<int32_t, 3>{1, 0, 0}));
    inst.setHostBusy(false);
    // Only the other instance is marked, so the flag must show up in the third answer and leave
    // the second at 0.
    other.setInstanceBusy(true);
    inst.call(ask());
    EXPECT_EQ(s_seen, (std::array<int32_t, 3>{0, 0, 1}));
    inst.setInstanceBusy(true);
    inst.call(ask());
    EXPECT_EQ(s_seen, (std::array<int32_t, 3>{0, 1, 1}));
}

TEST_F(Params, NotifyOffIsCountedForTheInstanceItNames) {
    Instance other{p.module};
    inst.call([](FxInstance* i, FxHost* h) {
        h->notifyOff(i, h);
        h->notifyOff(i, h);
    });
    EXPECT_EQ(inst.notifyOffCount(), 2u);
    EXPECT_EQ(other.notifyOffCount(), 0u);
}

TEST_F(Params, InitRunsTheInitialiserThenSetsTheHostsOutputFader) {
    p.initHook = [](FxInstance* i, FxHost*) {
        // Writes 0 on every init, so a fader that reads 1 afterwards can only have been set after
        // the initialiser ran.
        i->paramBlock->slot[param::outputFader].f = 0.0f;
        g_param_events.push_back("init");
    };
    inst.init();
    EXPECT_EQ(g_param_events, std::vector<std::string>{"init"});
    EXPECT_EQ(inst.slotF(param::outputFader), 1.0f);

    spindrift::InstanceOptions half;
    half.outputFader = 0.5f;
    Instance quieter{p.module, half};
    quieter.init();
    EXPECT_EQ(quieter.slotF(param::outputFader), 0.5f);
    quieter.setOutputFader(0.25f);
    EXPECT_EQ(quieter.slotF(param::outputFader), 0.25f);
    // A second init runs the hook again and zeroes the slot, yet 0.25 comes back: the host keeps
    // the level last set, not the 0.5 from the options.
    quieter.init();
    EXPECT_EQ(quieter.slotF(param::outputFader), 0.25f);
}

struct StartCase {
    std::array<int32_t, 8> values;
    std::vector<std::string> events;
};

TEST_F(Params, StartInitialisesWithTheValuesThenSwitchesAsAPlayerWould) {
    static std::array<int32_t, 8> s_atInit;
    p.initHook = [](FxInstance* i, FxHost* h) {
        s_atInit = ask_all(i, h);
        g_param_events.push_back("init");
    };
    // With On/Off at 1 the switch comes after init as a change from 0 to 1, hence "edit 0". With
    // On/Off at 0 nothing changes after init, so no edit follows.
    const StartCase cases[] = {
        {{1, 0, 2, 10, 20, 30, 1, 0}, {"init", "edit 0"}},
        {{0, 0, 1, 99, 0, 100, 0, 1}, {"init"}},
    };
    for (const StartCase& c : cases) {
        g_param_events.clear();
        Instance fresh{p.module};
        fresh.start(c.values);
        EXPECT_EQ(g_param_events, c.events);
        std::array<int32_t, 8> expectedAtInit = c.values;
        // The initialiser sees every requested value except On/Off, which is still 0 at that
        // point.
        expectedAtInit[fxparam::kOnOff] = 0;
        EXPECT_EQ(s_atInit, expectedAtInit);
        for (int n = 0; n < 8; ++n) EXPECT_EQ(fresh.param(n), c.values[n]);
        EXPECT_EQ(fresh.slotF(param::outputFader), 1.0f);
    }
}

TEST_F(Params, MuteCallsThePackagesMuteRoutine) {
    static int s_mutes;
    s_mutes = 0;
    p.muteHook = [](FxInstance*, FxHost*) { ++s_mutes; };
    inst.mute();
    EXPECT_EQ(s_mutes, 1);
}

TEST_F(Params, ProcessHandsTheBlockToTheModuleInPlace) {
    p.processHook = [](FxInstance*, FxHost* h) {
        // Small whole numbers stay exact in a float, so the results can be compared for equality:
        // sample 5 becomes 11, sample 127 becomes 255.
        for (int n = 0; n < 128; ++n) h->audioBuffer[n] = h->audioBuffer[n] * 2.0f + 1.0f;
    };
    std::array<float, 128> block{};
    for (int n = 0; n < 128; ++n) block[n] = static_cast<float>(n);
    inst.process(block.data());
    for (int n = 0; n < 128; ++n) EXPECT_EQ(block[n], 2.0f * n + 1.0f) << n;
    // 128 samples count as 64 frames, two samples to a frame.
    EXPECT_EQ(inst.framesProcessed(), 64u);
}

TEST_F(Params, TextComesFromTheTextRoutineOrIsTheNumber) {
    spindrift::Module real(SPINDRIFT_MODULE_PATH);
    EXPECT_EQ(real.text(fxparam::kMode, 1), "Critical");
    EXPECT_EQ(real.text(fxparam::kTrail, 0), "Off");
    EXPECT_EQ(real.text(fxparam::kDwell, 75), "75");
    // The mode's highest value is 2, so 3 falls back to its digits.
    EXPECT_EQ(real.text(fxparam::kMode, 3), "3") << "beyond maxValue the routine is not asked";
}

}  // namespace
